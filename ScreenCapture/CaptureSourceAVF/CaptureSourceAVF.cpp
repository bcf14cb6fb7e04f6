/*
 * Captures one display on a session's thread and delivers each picture in one of two ways: to the
 * callback if one is installed, or else into a back buffer that LockFrame swaps to the front. Init
 * ends the earlier session, clears the callback, builds a session from the stored settings and
 * waits for a first kept picture. TakeSession cuts the link to this object before it gives the
 * session away. Callback, pictures and settings each have a lock of their own.
 */
#include "ScreenCapture/CaptureSourceAVF/CaptureSourceAVF.h"

#include <cmath>
#include <cstdio>

#include "Common/Text/CLocale.h"
#include "Common/Threading/CallingThread.h"

namespace {

// The longest that Run waits. It answers true even when no picture came, so a caller that needs
// one must look for itself.
constexpr std::chrono::seconds kFirstPictureWait{2};

/// Without a size if the crop is inside out, or larger than any picture.
IppiRect AreaOf(const tagRECT& crop, IppiSize display) {
    // An all-zero crop stands for the whole display, and so cannot mean the single pixel at the
    // corner.
    if (crop == tagRECT{}) return {0, 0, display.width, display.height};
    // Right and bottom are inclusive: from 100 to 899 makes 800. Reckoning in 64 bits keeps
    // extreme edges from overflowing.
    const int64_t width = int64_t{crop.right} + 1 - crop.left;
    const int64_t height = int64_t{crop.bottom} + 1 - crop.top;
    if (!IsPictureSize(width, height)) return {};
    return {crop.left, crop.top, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

IppiSize ScaledSize(IppiSize size, float factor) {
    // 1600 by 1200 at 0.75 makes 1200 by 900, while a factor of 1.005 counts as 1. A scaled side
    // is at least 1.
    if (std::abs(factor - 1.0) <= 0.01) return size;
    const auto scale = [&](int side) { return std::max(static_cast<int32_t>(std::lround(side * factor)), 1); };
    return {scale(size.width), scale(size.height)};
}

/// Hosts read this line on standard error, so it stays as it is, in any locale.
void WriteWindowSize(IppiSize points) {
    const CLocaleScope numbers;
    std::fprintf(stderr, "window width:%f height:%f\n", static_cast<double>(points.width),
                 static_cast<double>(points.height));
}

}  // namespace

/// The session thread's way to its capture object, which holds the object only for one grab at a time.
class CaptureSourceAVF::Link final {
public:
    explicit Link(CaptureSourceAVF& object) : m_pObject(&object) {}

    /// The object for one grab, or null once it has let the session go.
    ComPtr<CaptureSourceAVF> Hold() EXCLUDES(m_lock) {
        // The reference is taken under the lock, so that Cut cannot come between reading the
        // pointer and holding the object.
        const CSingleLock lock(m_lock);
        return ComPtr(m_pObject);
    }
    void Cut() EXCLUDES(m_lock) {
        // Once this returns, no further grab gets the object; one that already holds it goes on to
        // its end.
        const CSingleLock lock(m_lock);
        m_pObject = nullptr;
    }

private:
    CCritical m_lock;
    CaptureSourceAVF* m_pObject GUARDED_BY(m_lock);
};

bool CaptureSourceAVF::Init(int displayIndex) {
    Uninit();
    if (IsInCallback()) return false;  // Its own session can only have been told to end.
    // Without a callback the first pictures are kept, which is what Run waits for. Owners
    // therefore install theirs after Init.
    SetFrameCallback(nullptr, nullptr);
    auto link = std::make_shared<Link>(*this);
    auto session = MakeSession(displayIndex, link);
    return session && Run(std::move(session), std::move(link));
}

CaptureSourceAVF::Settings CaptureSourceAVF::SettingsFor(const Platform::Display& display) {
    const CSingleLock lock(m_settingsLock);
    // Noted together with the copy of the settings, so that GetSourceSize can tell the size of a
    // whole-display capture.
    m_displaySize = {display.bounds.width, display.bounds.height};
    return m_settings;
}

std::unique_ptr<ScreenSession> CaptureSourceAVF::MakeSession(int displayIndex, const std::shared_ptr<Link>& link) {
    auto reader = Platform::OpenScreenReader();
    if (!reader) return nullptr;
    const auto displays = reader->Displays();
    if (displays.empty()) return nullptr;
    // With two displays, an index of 5 falls back to the first, and so does -1, which the cast
    // turns into a huge number.
    const Platform::Display& display = displays[static_cast<size_t>(displayIndex) < displays.size() ? displayIndex : 0];
    const IppiSize points{display.bounds.width, display.bounds.height};
    WriteWindowSize(points);

    const Settings settings = SettingsFor(display);
    const auto type = FrameTypeOf(settings.color);
    const IppiRect area = AreaOf(settings.crop, points);
    // The crop is in points: 800 by 600 at 2 pixels per point is read as 1600 by 1200, and scaled
    // from there.
    const IppiSize pixels{area.width * display.pixelsPerPoint, area.height * display.pixelsPerPoint};
    const IppiSize size = ScaledSize(pixels, settings.scaleFactor);
    if (!type || !IsPictureSize(pixels.width, pixels.height) || !IsPictureSize(size.width, size.height)) return nullptr;
    if (!reader->Select(display, area)) return nullptr;

    const auto converter = std::make_shared<ScreenConverter>(pixels, *type, size);
    return std::make_unique<ScreenSession>(std::move(reader), settings.interval, [link, converter](const auto& shot) {
        // The last reference, when the callback let the others go, goes once this grab is done.
        if (const auto self = link->Hold()) {
            // Push answers false just when no callback is installed, so a picture is either pushed
            // or kept, not both.
            if (!self->Push(shot, *converter)) self->Keep(shot, *converter);
        }
    });
}

bool CaptureSourceAVF::Run(std::unique_ptr<ScreenSession> session, std::shared_ptr<Link> link) {
    // Held from before the start, so that the first Keep cannot count its picture until `before`
    // is read and the wait has begun.
    CUniqueLock lock(m_backLock);
    if (!session->Start()) return false;
    m_session = std::move(session);
    m_sessionLink = std::move(link);

    const int64_t before = m_nPictures;
    const auto deadline = std::chrono::steady_clock::now() + kFirstPictureWait;
    while (m_nPictures == before && m_pictureKept.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    return true;
}

std::unique_ptr<ScreenSession> CaptureSourceAVF::TakeSession() {
    const CSingleLock lock(m_backLock);
    // Cut in either case, so that no later grab reaches this object, even when the session itself
    // has to stay for now.
    if (m_sessionLink) std::exchange(m_sessionLink, nullptr)->Cut();
    if (!IsInCallback()) return std::move(m_session);
    if (m_session) m_session->Stop();  // Its own thread: it ends once the callback returns.
    return nullptr;
}

bool CaptureSourceAVF::Push(const Platform::Screenshot& screenshot, ScreenConverter& converter) {
    const auto call = BeginCall();
    if (!call) return false;
    {
        // This block ends before EndCall, so the lent picture and the mark on this thread are gone
        // by the time a waiter in AwaitFrameCallbacks goes on.
        const auto picture = m_lent.Lend();
        converter.Convert(screenshot, *picture);
        const PixelBuffer buffer = PixelBufferOf(*picture);
        const CallingScope calling(this);
        call->first(call->second, &buffer);
    }
    EndCall();
    return true;
}

std::optional<std::pair<AVFFrameCallback, void*>> CaptureSourceAVF::BeginCall() {
    const CSingleLock lock(m_callbackLock);
    if (!m_fnCallback) return std::nullopt;
    // Counted under the same lock as the callback is read: whoever replaces the callback and then
    // waits either finds this call in the count, or was early enough for it to use the new
    // callback.
    ++m_nCallsInFlight;
    return std::pair(m_fnCallback, m_pUserData);
}

void CaptureSourceAVF::EndCall() {
    const CSingleLock lock(m_callbackLock);
    --m_nCallsInFlight;
    m_callEnded.notify_all();
}

bool CaptureSourceAVF::IsInCallback() const {
    return CallingScope<CaptureSourceAVF>::IsCalling(this);
}

void CaptureSourceAVF::Keep(const Platform::Screenshot& screenshot, ScreenConverter& converter) {
    const CSingleLock lock(m_backLock);
    converter.Convert(screenshot, m_back);
    // Numbers start at 0 and go on from one session to the next. A back picture that nobody pulled
    // is overwritten, so after 7 and 8 the consumer gets 8.
    m_back.sequence = m_nPictures++;
    m_bBackIsNew = true;
    m_pictureKept.notify_all();
}

void CaptureSourceAVF::SwapInNewPicture() {
    // Without a new picture the front stays, and the consumer is handed the same one again.
    if (std::exchange(m_bBackIsNew, false)) std::swap(m_front, m_back);
}

_CSCaptureFrame* CaptureSourceAVF::LockFrame() NO_THREAD_SAFETY_ANALYSIS {  // Held until UnlockFrame.
    // Stays locked on return, with a null answer too. m_backLock is freed on return, so grabs go
    // on while the consumer reads m_front.
    m_frameLock.lock();
    const CSingleLock lock(m_backLock);
    SwapInNewPicture();
    // A callback that asks for the kept picture gets it; it is no consumer that the grabs should follow.
    if (m_session && !IsInCallback()) m_session->NotePull();
    return m_nPictures > 0 ? &m_front : nullptr;
}

void CaptureSourceAVF::UnlockFrame() NO_THREAD_SAFETY_ANALYSIS {
    m_frameLock.unlock();
}

void CaptureSourceAVF::SetFrameCallback(AVFFrameCallback callback, void* user) {
    // The order matters: if the wait came first, a call to the earlier callback could still begin
    // after it.
    InstallFrameCallback(callback, user);
    AwaitFrameCallbacks();
}

void CaptureSourceAVF::InstallFrameCallback(AVFFrameCallback callback, void* user) {
    const CSingleLock lock(m_callbackLock);
    // Both change under one lock, so that BeginCall cannot pair a callback with the user pointer
    // of another.
    m_fnCallback = callback;
    m_pUserData = user;
}

void CaptureSourceAVF::AwaitFrameCallbacks() {
    // From within the callback, the caller's own call is among those in flight, and waiting for it
    // would never end.
    const int own = IsInCallback() ? 1 : 0;
    CUniqueLock lock(m_callbackLock);
    while (m_nCallsInFlight > own) m_callEnded.wait(lock);
}

void CaptureSourceAVF::SetCrop(const tagRECT& crop) {
    const CSingleLock lock(m_settingsLock);
    // AreaOf judges the crop when it is next used: GetSourceSize sees it at once, a running
    // session does not.
    m_settings.crop = crop;
}

void CaptureSourceAVF::SetColor(uint32_t fourcc) {
    const CSingleLock lock(m_settingsLock);
    m_settings.color = fourcc;
}

void CaptureSourceAVF::SetFPS(double framesPerSecond) {
    const CSingleLock lock(m_settingsLock);
    // A rate for which GrabInterval gives no value leaves the earlier interval in place.
    m_settings.interval = GrabInterval(framesPerSecond).value_or(m_settings.interval);
}

void CaptureSourceAVF::SetScaleFactor(float factor) {
    const CSingleLock lock(m_settingsLock);
    // A factor outside this range, or one that is not a number, is ignored and the earlier one
    // stays.
    if (factor > 0.01F && factor <= 2.0F) m_settings.scaleFactor = factor;
}

IppiSize CaptureSourceAVF::GetSourceSize() {
    const CSingleLock lock(m_settingsLock);
    // In points and before scaling. Until an Init has recorded a display, the whole display counts
    // as 1 by 1.
    const IppiRect area = AreaOf(m_settings.crop, m_displaySize);
    return {area.width, area.height};
}
