#pragma once

#include <mutex>
#include <optional>

#include "Interface/Exports.h"
#include "ScreenCapture/CaptureBase/CScreenStream.h"

/// The desktop stream: a capture object behind the stream interfaces. It captures from Init on, and has no thread of
/// its own. Hosts get it from CreateAVFCaptureStream.
class CAVFoundationCapture final
    : public scombase::Extends<CScreenStream, ICaptureStreamPushFrameRegister, ICaptureStreamControl> {
public:
    CAVFoundationCapture() : Extends(StreamInfo{.type = AV_STREAM_TYPE_VIDEO}) {}
    ~CAVFoundationCapture() override { DestroyAVFCaptureSource(m_pAVFCaptureSource); }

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
    void CropWithoutParent(const tagRECT& rect) override { SetAVCaptureCrop(m_pAVFCaptureSource, &rect); }
    /// False if the state lock was not to be had.
    [[nodiscard]] bool Stop();
    /// The state lock comes before the capture object's frame lock. Within PushFrame, which holds that frame lock,
    /// the state lock is only tried: waiting for it could mean waiting for a thread that is stopping this capture.
    std::unique_lock<CCritical> LockState();
    std::optional<_CSCaptureFrame> PeekRecord();
    void DescribeAs(const _CSCaptureFrame& record);
    void InstallCallback();

    void* const m_pAVFCaptureSource = CreateAVFCaptureSource();
    MEDIA_FRAME m_frame{};  ///< Under the capture object's frame lock.
    std::atomic<int> m_nScreenIndex = 0;

    CCritical m_stateLock;
    bool m_bInited = false;
    /// Changed only while the callback is not installed, or by the handler itself within PushFrame, so Push reads it
    /// without the lock.
    ComPtr<ICaptureStreamPushFrameHandler> m_pPushHandler;
};
