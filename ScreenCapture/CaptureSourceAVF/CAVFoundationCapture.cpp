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

void FuncAVFFrameCallback(void* user, const PixelBuffer* picture) {
    // The face that CreateAVFCaptureStream hands out is all that a host knows of the stream.
    if (user) static_cast<CAVFoundationCapture*>(static_cast<ICaptureStream*>(user))->Push(picture);
}

HRESULT CAVFoundationCapture::Init() {
    ZRLogEx(L"[CAVFoundationCapture] Init GOOOO");
    if (!RequireClock(L"[CAVFoundationCapture]")) return E_FAIL;

    const auto lock = LockState();
    if (!lock) return InitFailed(L"Stream Is Busy");
    if (m_bInited) {
        ZRLogEx(L"[CAVFoundationCapture] Warn: Init Is Alaredy");
        return S_OK;
    }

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
    InstallCallback();
    return S_OK;
}

/// A copy of the record, whose pixels must not be read.
std::optional<_CSCaptureFrame> CAVFoundationCapture::PeekRecord() {
    std::optional<_CSCaptureFrame> copy;
    if (const _CSCaptureFrame* record = m_pSource->LockFrame()) copy = *record;
    m_pSource->UnlockFrame();
    return copy;
}

void CAVFoundationCapture::DescribeAs(const _CSCaptureFrame& record) {
    StreamInfo info{};
    info.vidInfo.width = record.width;
    info.vidInfo.height = record.height;
    const IppiSize points = m_pSource->GetSourceSize();
    info.vidInfoSrc.width = points.width;
    info.vidInfoSrc.height = points.height;
    SetStreamInfo(info, FourCCOf(record.type), kFormatNames[record.type]);
}

std::unique_lock<CCritical> CAVFoundationCapture::LockState() {
    std::unique_lock lock(m_stateLock, std::defer_lock);
    if (m_pSource->IsInCallback()) {
        static_cast<void>(lock.try_lock());
    } else {
        lock.lock();
    }
    return lock;
}

bool CAVFoundationCapture::Stop() {
    const auto lock = LockState();
    if (!lock) {
        ZRLogEx(L"[CAVFoundationCapture] Error: Stop Failed Stream Is Busy");
        return false;
    }
    m_pSource->Uninit();
    m_bInited = false;
    return true;
}

MEDIA_FRAME* CAVFoundationCapture::LockFrame() {
    const _CSCaptureFrame* record = m_pSource->LockFrame();
    if (!record) return nullptr;
    m_frame = FrameOf(*record);
    m_frame.dts = record->sequence;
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
        const auto lock = LockState();
        if (!lock) {
            ZRLogEx(L"[CAVFoundationCapture] Error: RegisterPushFrameCallbackHandler Failed Stream Is Busy");
            return E_FAIL;
        }
        {
            const CSingleLock handlerLock(m_handlerLock);
            std::swap(m_pPushHandler, other);
        }
        InstallCallback();
    }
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
    if (!handler || !picture) return;
    MEDIA_FRAME frame{};
    frame.type = AV_STREAM_TYPE_VIDEO;
    frame.format = IMAGE_FORMAT_PIXEL_BUFFER;
    frame.pixelBuffer = picture;
    handler->PushFrame(&frame);
}

HRESULT CAVFoundationCapture::Control(int code, void* arg) {
    CaptureSourceAVF& source = *m_pSource;
    switch (code) {
        case CAPTURESTREAM_CONTROL_STOP: return Stop() ? S_OK : E_FAIL;
        case CAPTURESTREAM_CONTROL_RESET_CAPTURE: return Stop() ? Init() : E_FAIL;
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
    setting(*static_cast<const Value*>(arg));
    return S_OK;
}
