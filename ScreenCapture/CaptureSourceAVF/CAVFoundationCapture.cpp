/*
 * Runs the desktop capture object as a stream, whose pictures a host either pulls with LockFrame
 * or has pushed to its handler. Init starts the capture without a callback, reads size and format
 * off the first kept picture, and only then connects the handler. Stop and Init share m_bInited
 * and the count of stops at work, so that a new capture waits for an earlier session to end.
 * Control stores settings for the next Init to pick up.
 */
#include "ScreenCapture/CaptureSourceAVF/CAVFoundationCapture.h"

#include "Interface/Exports.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureSourceAVF/ScreenPicture.h"

namespace {

/// By CSCaptureFrameType.
constexpr const wchar_t* kFormatNames[] = {L"21VN", L"BGRA", L"21VY", L"2VUY"};

HRESULT InitFailed(const wchar_t* reason) {
    ZRLogEx(L"[CAVFoundationCapture] Error: Init Failed %ls", reason);
    return E_FAIL;
}

}  // namespace

ICaptureStream* CreateAVFCaptureStream(int /*reserved*/) {
    InitDll();
    return MakeComponent<CAVFoundationCapture>().Detach();
}

// The pointer goes back through ICaptureStream because InstallCallback stored that face; a cast
// from void* straight to the class could give a wrong address, as the class has several bases.
void FuncAVFFrameCallback(void* user, const PixelBuffer* picture) {
    // The face that CreateAVFCaptureStream hands out is all that a host knows of the stream.
    if (user) static_cast<CAVFoundationCapture*>(static_cast<ICaptureStream*>(user))->Push(picture);
}

HRESULT CAVFoundationCapture::Init() {
    ZRLogEx(L"[CAVFoundationCapture] Init GOOOO");
    if (!RequireClock(L"[CAVFoundationCapture]")) return E_FAIL;

    CUniqueLock lock(m_stateLock);
    for (;;) {
        if (m_nStopsAtWork > 0 && m_pSource->IsInCallback()) return InitFailed(L"Stream Is Busy");
        AwaitStops(lock);
        if (m_bInited) {
            ZRLogEx(L"[CAVFoundationCapture] Warn: Init Is Alaredy");
            return S_OK;
        }
        // A session that its own handler stopped may still be at its last push, which may call this stream.
        auto ended = m_pSource->TakeSession();
        if (!ended) break;
        // Ending a session waits for its thread, which may want the state lock, so the lock is
        // given up meanwhile. The loop then checks everything again, as another thread may have
        // started or stopped the stream.
        ++m_nStopsAtWork;
        lock.unlock();
        End(std::move(ended));
        lock.lock();
    }

    // Sequence numbers run on across captures: if 41 is the latest before and after, no new
    // picture came and Init fails, while 42 belongs to this capture.
    const auto earlier = PeekRecord();
    if (!m_pSource->Init(m_nScreenIndex)) return InitFailed(L"AVFCaptureInit Is FALSE");

    // A picture left from an earlier capture says nothing about the size and the format of this one.
    const auto record = PeekRecord();
    if (!record || (earlier && record->sequence == earlier->sequence)) {
        m_pSource->Uninit();
        return InitFailed(L"pCSCaptureFrame Is NULL");
    }
    DescribeAs(*record);
    m_bInited = true;
    // Connected last, since with a callback set the capture object pushes its pictures and keeps
    // none, and the check above needs a kept one.
    InstallCallback();
    return S_OK;
}

/// A copy of the record, whose pixels must not be read.
std::optional<_CSCaptureFrame> CAVFoundationCapture::PeekRecord() {
    std::optional<_CSCaptureFrame> copy;
    if (const _CSCaptureFrame* record = m_pSource->LockFrame()) copy = *record;
    // LockFrame takes the frame lock even when it answers null, so the unlock is unconditional.
    m_pSource->UnlockFrame();
    return copy;
}

void CAVFoundationCapture::DescribeAs(const _CSCaptureFrame& record) {
    StreamInfo info{};
    info.vidInfo.width = record.width;
    info.vidInfo.height = record.height;
    // The captured area in points, before scaling, whereas vidInfo has the size of the record
    // itself.
    const IppiSize points = m_pSource->GetSourceSize();
    info.vidInfoSrc.width = points.width;
    info.vidInfoSrc.height = points.height;
    SetStreamInfo(info, FourCCOf(record.type), kFormatNames[record.type]);
}

void CAVFoundationCapture::Stop() {
    std::unique_ptr<ScreenSession> ended;
    {
        CUniqueLock lock(m_stateLock);
        m_bInited = false;
        ended = m_pSource->TakeSession();
        // Null means that there is no session to take, or that this is the push handler's own
        // thread, where the session has only been told to end.
        if (!ended) {
            AwaitStops(lock);
            return;
        }
        // Counted under the same lock as the session was taken, so that an Init from another
        // thread sees the stop and waits for it.
        ++m_nStopsAtWork;
    }
    End(std::move(ended));
}

void CAVFoundationCapture::AwaitStops(CUniqueLock& lock) {
    if (m_pSource->IsInCallback()) return;
    while (m_nStopsAtWork > 0) m_stopEnded.wait(lock);
}

void CAVFoundationCapture::End(std::unique_ptr<ScreenSession> session) {
    // The session goes first, with the lock free, since its thread may be in a push that calls
    // this stream. Only when it has ended is the stop counted off.
    session.reset();
    const CSingleLock lock(m_stateLock);
    --m_nStopsAtWork;
    m_stopEnded.notify_all();
}

MEDIA_FRAME* CAVFoundationCapture::LockFrame() {
    const _CSCaptureFrame* record = m_pSource->LockFrame();
    // The frame lock stays held here too, so UnlockFrame has to follow a null answer as well.
    if (!record) return nullptr;
    m_frame = FrameOf(*record);
    m_frame.dts = record->sequence;
    // BGRA pictures carry their sequence number as the time stamp, the other formats the clock's
    // time at this pull.
    m_frame.pts = record->type == CS_FRAME_BGRA ? record->sequence : ToTicks(NowNs());
    return &m_frame;
}

HRESULT CAVFoundationCapture::UnlockFrame(MEDIA_FRAME* /*frame*/) {
    m_pSource->UnlockFrame();
    return S_OK;
}

HRESULT CAVFoundationCapture::RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* handler) {
    // The earlier handler is released after the locks, since its destructor may well call this stream.
    ComPtr<ICaptureStreamPushFrameHandler> other(handler);
    {
        // Covers the swap and the install together, so that two threads registering at once cannot
        // leave a callback that does not match the handler.
        const CSingleLock lock(m_stateLock);
        {
            const CSingleLock handlerLock(m_handlerLock);
            std::swap(m_pPushHandler, other);
        }
        InstallCallback();
    }
    // Waits with both locks free, because the push being waited for may itself take them.
    m_pSource->AwaitFrameCallbacks();
    return S_OK;
}

void CAVFoundationCapture::InstallCallback() {
    ICaptureStream* const face = this;
    const CSingleLock lock(m_handlerLock);
    if (m_pPushHandler) {
        m_pSource->InstallFrameCallback(FuncAVFFrameCallback, face);
    } else {
        m_pSource->InstallFrameCallback(nullptr, nullptr);
    }
}

void CAVFoundationCapture::Push(const PixelBuffer* picture) {
    // Held for the call: a handler may replace itself from within PushFrame, and so give back the last reference.
    ComPtr<ICaptureStreamPushFrameHandler> handler;
    {
        const CSingleLock lock(m_handlerLock);
        handler = m_pPushHandler;
    }
    // The handler may have been taken away after the capture object began this call; the picture
    // is then dropped.
    if (!handler || !picture) return;
    MEDIA_FRAME frame{};
    frame.type = AV_STREAM_TYPE_VIDEO;
    frame.format = IMAGE_FORMAT_PIXEL_BUFFER;
    frame.pixelBuffer = picture;
    handler->PushFrame(&frame);
}

HRESULT CAVFoundationCapture::Control(int code, void* arg) {
    // The settings below are only stored, and a running capture keeps those that it began with. An
    // unknown code is answered with S_OK.
    CaptureSourceAVF& source = *m_pSource;
    switch (code) {
        case CAPTURESTREAM_CONTROL_STOP: Stop(); return S_OK;
        // From within the push handler this stops the capture but answers with a failure, since
        // the capture object does not start on its session's own thread.
        case CAPTURESTREAM_CONTROL_RESET_CAPTURE: Stop(); return Init();
        case CAPTURESTREAM_CONTROL_SET_CROP:
            return Apply<tagRECT>(code, arg, [&](const tagRECT& crop) { source.SetCrop(crop); });
        case CAPTURESTREAM_CONTROL_SET_COLOR:
            return Apply<uint32_t>(code, arg, [&](uint32_t fourcc) { source.SetColor(fourcc); });
        case CAPTURESTREAM_CONTROL_SET_FPS:
            return Apply<double>(code, arg, [&](double framesPerSecond) { source.SetFPS(framesPerSecond); });
        case CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR:
            return Apply<float>(code, arg, [&](float factor) { source.SetScaleFactor(factor); });
        case CAPTURESTREAM_CONTROL_SET_SCREEN_ID:
            return Apply<int>(code, arg, [&](int index) { m_nScreenIndex = index; });
        default: return S_OK;
    }
}

template <class Value, class Setting>
HRESULT CAVFoundationCapture::Apply(int code, const void* arg, Setting setting) {
    if (!arg) {
        ZRLogEx(L"[CAVFoundationCapture] Error: Control 0x%x Failed arg Is NULL", code);
        return E_FAIL;
    }
    // `arg` has to point to exactly the type named in Control, such as a double for the frame rate
    // but a float for the scale factor.
    setting(*static_cast<const Value*>(arg));
    return S_OK;
}
