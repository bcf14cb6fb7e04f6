#pragma once

#include <mutex>
#include <optional>

#include "ScreenCapture/CaptureBase/CScreenStream.h"
#include "ScreenCapture/CaptureSourceAVF/CaptureSourceAVF.h"

/// The desktop stream: a capture object behind the stream interfaces. It captures from Init on, and has no thread of
/// its own. Hosts get it from CreateAVFCaptureStream.
///
/// Locks of the pair, always taken in this order:
///   1. the stream's state lock (Init, a stop, a new push handler);
///   2. the capture object's frame lock (a consumer's LockFrame to UnlockFrame, and the push handler's call);
///   3. the capture object's locks of its pictures and settings.
/// The push handler runs on the capture thread with lock 2 held, and there the capture object's IsInCallback() is
/// true. Calls that the handler makes into its stream only try lock 1, for a thread that holds it may be waiting for
/// the capture thread to end; and the capture object lends them its frame without taking lock 2 again.
class CAVFoundationCapture final
    : public scombase::Extends<CScreenStream, ICaptureStreamPushFrameRegister, ICaptureStreamControl> {
public:
    CAVFoundationCapture() : Extends(StreamInfo{.type = AV_STREAM_TYPE_VIDEO}) {}
    ~CAVFoundationCapture() override { m_pSource->Uninit(); }

    HRESULT Init() override;
    HRESULT Start() override { return S_OK; }
    using CScreenStream::LockFrame;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* handler) override;
    HRESULT Control(int code, void* arg) override;

    /// On the capture thread, with the frame lock held.
    void Push(const PixelBuffer* picture);

private:
    void CropWithoutParent(const tagRECT& rect) override { m_pSource->SetCrop(rect); }
    /// False if the state lock was not to be had.
    [[nodiscard]] bool Stop();
    /// Only tried from within the push handler: see the order of the locks above.
    std::unique_lock<CCritical> LockState();
    std::optional<_CSCaptureFrame> PeekRecord();
    void DescribeAs(const _CSCaptureFrame& record);
    void InstallCallback();
    /// Hands the value that `arg` points to to `setting`; fails for a null `arg`.
    template <class Value, class Setting>
    HRESULT Apply(int code, const void* arg, Setting setting);

    const ComPtr<CaptureSourceAVF> m_pSource = MakeComponent<CaptureSourceAVF>();
    MEDIA_FRAME m_frame{};  ///< Under the capture object's frame lock.
    std::atomic<int> m_nScreenIndex = 0;

    CCritical m_stateLock;
    bool m_bInited = false;
    /// Changed only while the callback is not installed, or by the handler itself within PushFrame, so Push reads it
    /// without the lock.
    ComPtr<ICaptureStreamPushFrameHandler> m_pPushHandler;
};
