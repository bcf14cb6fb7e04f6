#pragma once

#include <memory>
#include <optional>

#include "ScreenCapture/CaptureBase/CScreenStream.h"
#include "ScreenCapture/CaptureSourceAVF/CaptureSourceAVF.h"

/// The desktop stream: a capture object behind the stream interfaces. It captures from Init on, and has no thread of
/// its own. Hosts get it from CreateAVFCaptureStream.
///
/// Locks of the pair, always taken in this order:
///   1. the stream's state lock (Init, a stop, a new push handler);
///   2. the stream's handler lock, held only to look at the push handler or to change it;
///   3. the capture object's locks.
/// The push handler runs on the capture thread with none of them held, on a picture that the capture object lends for
/// the call, so it may call its stream. A stop takes the session under the state lock and ends it after, with none
/// held; a stop or Init from another thread meanwhile waits for it to end. From within the handler, a stop only tells
/// its own session to end and does not wait, and Init while another thread ends the session fails for a busy stream,
/// since that thread waits for the very push that it is called from. A new handler gets the pushes that begin once
/// Register has taken it; Register returns once no push to the earlier handler is at work, except, when the handler
/// itself calls Register, the push that it is called from, which goes on to its end.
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

    /// On the capture thread, with no lock held.
    void Push(const PixelBuffer* picture) EXCLUDES(m_handlerLock);

private:
    void CropWithoutParent(const tagRECT& rect) override { m_pSource->SetCrop(rect); }
    void Stop() EXCLUDES(m_stateLock);
    /// Waits for the stops that other threads have at work; from within the handler it cannot, as they wait for it.
    void AwaitStops(CUniqueLock& lock) REQUIRES(m_stateLock);
    /// Ends `session`, which the caller has counted as a stop at work, and so ends that stop.
    void End(std::unique_ptr<ScreenSession> session) EXCLUDES(m_stateLock);
    std::optional<_CSCaptureFrame> PeekRecord();
    void DescribeAs(const _CSCaptureFrame& record);
    void InstallCallback() EXCLUDES(m_handlerLock);
    /// Hands the value that `arg` points to to `setting`; fails for a null `arg`.
    template <class Value, class Setting>
    HRESULT Apply(int code, const void* arg, Setting setting);

    const ComPtr<CaptureSourceAVF> m_pSource = MakeComponent<CaptureSourceAVF>();
    MEDIA_FRAME m_frame{};  ///< Under the capture object's frame lock.
    std::atomic<int> m_nScreenIndex = 0;

    CCritical m_stateLock ACQUIRED_BEFORE(m_handlerLock);
    bool m_bInited GUARDED_BY(m_stateLock) = false;
    int m_nStopsAtWork GUARDED_BY(m_stateLock) = 0;
    posix_cond m_stopEnded;
    CCritical m_handlerLock;
    ComPtr<ICaptureStreamPushFrameHandler> m_pPushHandler GUARDED_BY(m_handlerLock);
};
