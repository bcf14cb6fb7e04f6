#include "ScreenCapture/CaptureSourceAVF/CAVFoundationCapture.h"

#include "Common/Threading/CallingThread.h"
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
    if (!m_pAVFCaptureSource) return InitFailed(L"m_pAVFCaptureSource Is NULL");

    const auto earlier = PeekRecord();
    if (!AVFCaptureInit(m_pAVFCaptureSource, m_nScreenIndex)) return InitFailed(L"AVFCaptureInit Is FALSE");

    // A picture left from an earlier capture says nothing about the size and the format of this one.
    const auto record = PeekRecord();
    if (!record || (earlier && record->sequence == earlier->sequence)) {
        AVFCaptureUninit(m_pAVFCaptureSource);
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
    if (const _CSCaptureFrame* record = LockAVFCaptureFrame(m_pAVFCaptureSource)) copy = *record;
    UnlockAVCaptureFrame(m_pAVFCaptureSource);
    return copy;
}

void CAVFoundationCapture::DescribeAs(const _CSCaptureFrame& record) {
    StreamInfo info{};
    info.vidInfo.width = record.width;
    info.vidInfo.height = record.height;
    GetAVCaptureSourceSize(m_pAVFCaptureSource, &info.vidInfoSrc.width, &info.vidInfoSrc.height);
    SetStreamInfo(info, FourCCOf(record.type), kFormatNames[record.type]);
}

std::unique_lock<CCritical> CAVFoundationCapture::LockState() {
    std::unique_lock lock(m_stateLock, std::defer_lock);
    if (CallingScope<CAVFoundationCapture>::IsCalling(this)) {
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
    AVFCaptureUninit(m_pAVFCaptureSource);
    m_bInited = false;
    return true;
}

MEDIA_FRAME* CAVFoundationCapture::LockFrame() {
    const _CSCaptureFrame* record = LockAVFCaptureFrame(m_pAVFCaptureSource);
    if (!record) return nullptr;
    m_frame = FrameOf(*record);
    m_frame.dts = record->sequence;
    m_frame.pts = record->type == CS_FRAME_BGRA ? record->sequence : ToTicks(NowNs());
    return &m_frame;
}

HRESULT CAVFoundationCapture::UnlockFrame(MEDIA_FRAME* /*frame*/) {
    UnlockAVCaptureFrame(m_pAVFCaptureSource);
    return S_OK;
}

HRESULT CAVFoundationCapture::RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* handler) {
    // The earlier handler is released after the lock, since its destructor may well call this stream.
    ComPtr<ICaptureStreamPushFrameHandler> other(handler);
    const auto lock = LockState();
    if (!lock) {
        ZRLogEx(L"[CAVFoundationCapture] Error: RegisterPushFrameCallbackHandler Failed Stream Is Busy");
        return E_FAIL;
    }
    SetAVFFrameCallback(m_pAVFCaptureSource, nullptr, nullptr);
    std::swap(m_pPushHandler, other);
    InstallCallback();
    return S_OK;
}

void CAVFoundationCapture::InstallCallback() {
    ICaptureStream* const face = this;
    if (m_pPushHandler) SetAVFFrameCallback(m_pAVFCaptureSource, face, FuncAVFFrameCallback);
}

void CAVFoundationCapture::Push(const PixelBuffer* picture) {
    // A handler may replace itself from within PushFrame, and so give back the last reference to itself.
    const ComPtr<ICaptureStreamPushFrameHandler> handler = m_pPushHandler;
    if (!handler || !picture) return;
    MEDIA_FRAME frame{};
    frame.type = AV_STREAM_TYPE_VIDEO;
    frame.format = IMAGE_FORMAT_PIXEL_BUFFER;
    frame.pixelBuffer = picture;
    const CallingScope calling(this);  // The capture object's frame lock is held.
    handler->PushFrame(&frame);
}

HRESULT CAVFoundationCapture::Control(int code, void* arg) {
    void* const source = m_pAVFCaptureSource;
    switch (code) {
        case CAPTURESTREAM_CONTROL_STOP: return Stop() ? S_OK : E_FAIL;
        case CAPTURESTREAM_CONTROL_RESET_CAPTURE: return Stop() ? Init() : E_FAIL;
        case CAPTURESTREAM_CONTROL_SET_CROP: SetAVCaptureCrop(source, static_cast<tagRECT*>(arg)); break;
        case CAPTURESTREAM_CONTROL_SET_COLOR: SetAVCaptureColor(source, static_cast<uint32_t*>(arg)); break;
        case CAPTURESTREAM_CONTROL_SET_FPS: SetAVCaptureFPS(source, static_cast<double*>(arg)); break;
        case CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR: SetAVCaptureScaleFactor(source, static_cast<float*>(arg)); break;
        case CAPTURESTREAM_CONTROL_SET_SCREEN_ID:
            if (arg) m_nScreenIndex = *static_cast<int*>(arg);
            break;
        default: return S_OK;
    }
    if (arg) return S_OK;
    ZRLogEx(L"[CAVFoundationCapture] Error: Control 0x%x Failed arg Is NULL", code);
    return E_FAIL;
}
