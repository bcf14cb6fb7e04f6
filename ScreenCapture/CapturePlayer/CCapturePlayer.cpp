#include "ScreenCapture/CapturePlayer/CCapturePlayer.h"

#include "Common/Media/BitmapConverter.h"
#include "Common/Media/LockedFrame.h"
#include "Common/Media/Scaler.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureEngineEx/CColorConverterSourceEx.h"

namespace {

ComPtr<ICaptureStreamEx> AsBgra(const ComPtr<ICaptureStreamEx>& stream, const StreamInfo& info) {
    if (info.fourcc == FourCC("BGRA")) return stream;

    ComPtr<ICaptureStreamEx> output;
    if (info.fourcc == FourCC("MJPG")) {
        CreateCaptureDecoder(stream.Get(), output.Put());
    } else {
        const auto converter = MakeComponent<CColorConverterSourceEx>();
        converter->SetInputStream(stream.Get());
        converter->SetOutputFormat(FourCC("BGRA"));
        converter->SetOutputResolution(info.vidInfo.width, info.vidInfo.height);
        converter->GetOutputStream(output.Put());
    }
    return output;
}

void CopyRows(const PictureView& picture, uint8_t* target) {
    for (ptrdiff_t y = 0; y < picture.height; ++y) {
        target = std::copy_n(picture.planes[0] + y * picture.pitches[0], picture.width * kBytesPerPixel, target);
    }
}

HRESULT RefuseWhileRunning() {
    ZRLogEx(L"Error: CCapturePlayer::SetCaptureStream Is Running Player");
    return E_FAIL;
}

}  // namespace

CCapturePlayer::CCapturePlayer() : BaseThread("player") {
    ZRLogEx(L"CCapturePlayer::CCapturePlayer");
}

CCapturePlayer::~CCapturePlayer() {
    ZRLogEx(L"CCapturePlayer::~CCapturePlayer");
    Stop();
}

HRESULT CCapturePlayer::Init() {
    return RequireClock(L"[Capture-Player]") ? S_OK : E_FAIL;
}

HRESULT CCapturePlayer::SetCaptureStream(IUnknown* stream) {
    ZRLogEx(L"CCapturePlayer::SetCaptureStream");
    if (IsCurrentThread() || m_bRunning) return RefuseWhileRunning();
    auto host = Query<ICaptureStreamEx>(stream);
    if (stream && !host) m_input.RefuseNoStream(L"SetCaptureStream");
    // The stream is opened before the state lock is taken, so that no component is called while it is held.
    const auto identity = m_input.IdentityOf(host);
    OpenedStream opened = host ? Open(host) : OpenedStream{};
    {
        const CSingleLock lock(m_stateLock);
        if (m_bRunning) return RefuseWhileRunning();
        Wait(INFINITE);  // The thread outlasts a Stop that came from a callback.
        if (!m_input.Exchange(host, identity, L"SetCaptureStream")) return E_FAIL;
        std::swap(m_opened, opened);
        if (!m_opened.stream) return E_FAIL;
    }
    return S_OK;  // The stream and the opened one before are let go here, with no lock held.
}

CCapturePlayer::OpenedStream CCapturePlayer::Open(const ComPtr<ICaptureStreamEx>& host) {
    ZRLogEx(L"CCapturePlayer::SetCaptureStream m_pCaptureStream->Init ret:0x%08x", host->Init());
    const StreamInfo info = Describe(*host).value_or(DefaultStreamInfo());
    return {.stream = AsBgra(host, info),
            .isFlipped = info.fourcc == FourCC("BGRA") && info.orientation != kTopRowFirst,
            .interval = PullInterval(info.vidInfo.frameRate)};
}

HRESULT CCapturePlayer::SetDisplayWindow(void* /*window*/, int* /*view*/) {
    return E_FAIL;
}

HRESULT CCapturePlayer::Start() {
    ZRLogEx(L"CCapturePlayer::Start");
    if (IsCurrentThread()) return m_bRunning ? S_OK : E_FAIL;
    for (;;) {
        ComPtr<ICaptureStreamEx> host;
        {
            const CSingleLock lock(m_stateLock);
            if (!m_opened.stream) return E_FAIL;
            if (m_bRunning) return S_OK;
            Wait(INFINITE);
            // A screen that was stopped captures again only after its Init, and a converter never.
            if (!m_opened.isUsed) return StartThread();
            host = m_input.Get();
        }
        OpenedStream reopened = Open(host);
        const CSingleLock lock(m_stateLock);
        // Unless the stream was changed or started meanwhile, which calls for another look.
        if (m_input.Get().Get() == host.Get() && m_opened.isUsed && !m_bRunning) {
            std::swap(m_opened, reopened);
            return StartThread();
        }
    }
}

/// Under the state lock.
HRESULT CCapturePlayer::StartThread() {
    m_opened.isUsed = true;
    m_bRunning = true;
    if (BaseThread::Start()) return S_OK;
    m_bRunning = false;
    return E_FAIL;
}

HRESULT CCapturePlayer::Stop() {
    ZRLogEx(L"CCapturePlayer::Stop");
    RequestStop();
    if (!IsCurrentThread()) {
        const CSingleLock lock(m_stateLock);
        // A Start that came meanwhile has waited for the thread that was stopped, and the one it started plays on.
        if (!m_bRunning) Wait(INFINITE);
    }
    return S_OK;
}

void CCapturePlayer::RequestStop() {
    ComPtr<ICaptureStreamEx> stream;
    if (IsCurrentThread()) {
        // The thread never takes the lock, and while it runs the stream cannot change.
        if (!m_bRunning.exchange(false)) return;
        Abort();
        stream = m_opened.stream;
    } else {
        const CSingleLock lock(m_stateLock);
        if (!m_bRunning.exchange(false)) return;
        Abort();
        stream = m_opened.stream;
    }
    SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP);
}

HRESULT CCapturePlayer::ClearView(int /*view*/) {
    return ClearAllViews();
}

HRESULT CCapturePlayer::ClearAllViews() {
    if (IsCurrentThread()) return S_OK;
    const CSingleLock lock(m_showLock);
    return S_OK;
}

HRESULT CCapturePlayer::SetCallback(CaptureMessageCallback callback, void* user) {
    ZRLogEx(L"CCapturePlayer::SetCallback");
    m_fnCallback = callback;
    m_pCallbackUserData = user;
    return S_OK;
}

HRESULT CCapturePlayer::SetShowCallback(CaptureShowCallback callback, void* user) {
    ZRLogEx(L"CCapturePlayer::SetShowCallback");
    m_fnShowCallback = callback;
    m_pShowUserData = user;
    return S_OK;
}

void CCapturePlayer::svc() {
    if (!StartStream()) return;

    OwnedFrame display;
    std::optional<int64_t> lastPts;
    // Counted from here, so that a camera's slow start is not made up for with a burst of pictures.
    for (int64_t next = NowNs(); !IsAborted();) {
        if (TakeNewPicture(display, lastPts)) {
            Show(display);
            next += m_opened.interval;
            if (!IsAborted()) SleepToNs(next, *this);
        } else {
            WaitForAbort(1);
            next = NowNs();
        }
    }
}

bool CCapturePlayer::StartStream() {
    const HRESULT result = m_opened.stream->Start();
    ZRLogEx(L"m_pCaptureStream->Start() ret:0x%08x m_fnCallback:%p", result, reinterpret_cast<void*>(m_fnCallback));
    if ((result == E_DEVICE_FAILED || result == E_DEVICE_IN_USE) && m_fnCallback) {
        ZRLogEx(L"m_fnCallback(m_pCallbackUserData, CAPTURE_MESSAGE_WEBCAM_OCCUPIED, 0x%08x, 0)", result);
        m_fnCallback(m_pCallbackUserData, CAPTURE_MESSAGE_WEBCAM_OCCUPIED, result, 0);
    }
    // A Stop that reached the stream before its Start would leave a camera switched on.
    if (result == S_OK && IsAborted()) SendControl(m_opened.stream.Get(), CAPTURESTREAM_CONTROL_STOP);
    return result == S_OK;
}

/// Copies the picture, so that the stream has its frame back while the host draws.
bool CCapturePlayer::TakeNewPicture(OwnedFrame& display, std::optional<int64_t>& lastPts) {
    const LockedFrame frame(*m_opened.stream);
    if (!frame || std::exchange(lastPts, frame->pts) == frame->pts || !BitmapSize(*frame)) return false;

    const auto picture = PictureView::Of(*frame, AV_PIX_FMT_BGRA);
    display.Reshape(IMAGE_FORMAT_BITMAP, picture.width, picture.height);
    CopyRows(m_opened.isFlipped ? picture.Flipped() : picture, display.bits);
    return true;
}

void CCapturePlayer::Show(const OwnedFrame& display) {
    const CSingleLock lock(m_showLock);
    const BITMAPINFOHEADER& header = display.bmiHeader;
    if (m_fnShowCallback) m_fnShowCallback(m_pShowUserData, header.biWidth, header.biHeight, display.bits);
}
