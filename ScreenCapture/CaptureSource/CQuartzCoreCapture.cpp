/*
 * Takes screenshots on a thread of its own and lends them to a consumer through a single frame.
 * Init opens the display and sizes the frame, and Start runs the thread. LockFrame asks for a
 * screenshot through one event and learns through another that it has been copied. The frame lock
 * keeps the thread from writing into a picture that is on loan.
 */
#include "ScreenCapture/CaptureSource/CQuartzCoreCapture.h"

#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureBase/Screenshot.h"

namespace {

constexpr uint32_t kScreenshotWaitMs = 2000;
constexpr double kNominalBitRate = 400000.0;
// Only described to consumers: the real pace follows from how often they call LockFrame.
constexpr double kNominalFrameRate = 25.0;
constexpr uint32_t kNominalColoursUsed = 8;

}  // namespace

CQuartzCoreCapture::CQuartzCoreCapture(int displayId)
    : CScreenStream(DefaultStreamInfo()), BaseThread("screenshots"), m_nRequestedDisplay(displayId) {}

CQuartzCoreCapture::~CQuartzCoreCapture() {
    // The abort is set before the request, so that the woken thread sees it and leaves its loop.
    // Interrupt is meant for a grab in progress. The wait must end before the members that the
    // thread uses are destroyed.
    Abort();
    m_captureRequest.Set();
    if (m_reader) m_reader->Interrupt();
    Wait(INFINITE);
}

HRESULT CQuartzCoreCapture::Init() {
    if (!RequireClock(L"[CQuartzCoreCapture]")) return E_FAIL;
    // Opening the display again would replace the reader that the thread may be using.
    if (m_bInited) return S_OK;

    const auto display = OpenDisplay();
    const auto first = display ? m_reader->Grab() : std::nullopt;
    if (!display || !first) {
        m_reader.reset();
        ZRLogEx(L"[CQuartzCoreCapture] Error: Init Failed no screenshot of the display");
        return E_FAIL;
    }

    const IppiSize points{display->bounds.width, display->bounds.height};
    // A display of 1440 by 900 points with 2 pixels per point gives a frame of 2880 by 1800.
    const IppiSize pixels{points.width * display->pixelsPerPoint, points.height * display->pixelsPerPoint};
    ZRLogEx(L"[CQuartzCoreCapture] Init m_nScreenWidth:%d m_nScreenHeight:%d m_nWidth:%d m_nHeight:%d", points.width,
            points.height, pixels.width, pixels.height);
    MakeFrame(pixels);
    // This picture is not marked as pending, so the first LockFrame still waits for a fresh one.
    CopyScreenshot(*first, m_frame.bits, pixels);
    DescribeAs(pixels, points);
    // Set last, because the thread touches the reader and the frame once it sees this.
    m_bInited = true;
    return S_OK;
}

std::optional<Platform::Display> CQuartzCoreCapture::OpenDisplay() {
    m_reader = Platform::OpenScreenReader();
    if (!m_reader) return std::nullopt;
    const auto displays = m_reader->Displays();
    if (displays.empty()) return std::nullopt;

    const auto found = std::ranges::find(displays, static_cast<uint32_t>(m_nRequestedDisplay), &Platform::Display::id);
    const Platform::Display& display = found != displays.end() ? *found : displays.front();
    // Measured from the display's own corner, not from the desktop's.
    const IppiRect whole{0, 0, display.bounds.width, display.bounds.height};
    if (!IsPictureSize(whole.width * display.pixelsPerPoint, whole.height * display.pixelsPerPoint))
        return std::nullopt;
    if (!m_reader->Select(display, whole)) return std::nullopt;
    return display;
}

void CQuartzCoreCapture::MakeFrame(IppiSize pixels) {
    m_frame = OwnedFrame::Bitmap(pixels.width, pixels.height);
    m_frame.bmiHeader.biClrUsed = kNominalColoursUsed;
    m_frame.pts = m_frame.dts = -1;
}

void CQuartzCoreCapture::DescribeAs(IppiSize pixels, IppiSize points) {
    StreamInfo info = DefaultStreamInfo();
    info.vidInfo = {.bitRate = kNominalBitRate,
                    .timeScale = kTicksPerSecond,
                    .width = pixels.width,
                    .height = pixels.height,
                    .frameRate = kNominalFrameRate,
                    .frameRateScale = kTicksPerSecond};
    info.vidInfoSrc = {.width = points.width, .height = points.height, .frameRate = kNominalFrameRate};
    SetStreamInfo(info, FourCC("BGRA"), L"BGRA");
}

HRESULT CQuartzCoreCapture::Start() {
    // Starting again while the thread runs counts as success.
    return BaseThread::Start() || IsRunning() ? S_OK : E_FAIL;
}

void CQuartzCoreCapture::svc() {
    // Requests are not counted: several made during one screenshot lead to one more at most.
    while (m_captureRequest.Wait(INFINITE) == WAIT_SIGNALLED && !IsAborted()) {
        if (m_bInited) CopyToFrame();
    }
}

void CQuartzCoreCapture::CopyToFrame() {
    // Grabbed before the lock is taken, so the slow part can run while the consumer still holds
    // the previous picture. A failed grab signals nothing and leaves the frame unchanged.
    const auto screenshot = m_reader->Grab();
    if (!screenshot) return;

    const CSingleLock lock(m_frameLock);
    CopyScreenshot(*screenshot, m_frame.bits, {m_frame.bmiHeader.biWidth, m_frame.bmiHeader.biHeight});
    m_frame.pts = ToTicks(NowNs());
    m_bPending = true;
    m_frameReady.Set();
}

// The frame lock is held until UnlockFrame.
MEDIA_FRAME* CQuartzCoreCapture::LockFrame() NO_THREAD_SAFETY_ANALYSIS {
    m_frameLock.Lend();
    if (!m_bPending) {
        // Reset while the lock is held, and before the request: CopyToFrame signals under the same
        // lock, so a new picture's signal cannot be erased. The lock is then given back, since the
        // thread could not copy without it.
        m_frameReady.Reset();
        m_captureRequest.Set();
        m_frameLock.GiveBack();
        m_frameReady.Wait(kScreenshotWaitMs);
        m_frameLock.Lend();
    }
    m_captureRequest.Set();  // The next screenshot is taken while the consumer works on this one.
    // After a wait without a picture this is null, yet the frame lock is lent all the same, so
    // UnlockFrame has to follow here too.
    return std::exchange(m_bPending, false) ? &m_frame : nullptr;
}

HRESULT CQuartzCoreCapture::UnlockFrame(MEDIA_FRAME* /*frame*/) NO_THREAD_SAFETY_ANALYSIS {
    return m_frameLock.GiveBack() ? S_OK : E_FAIL;
}
