#pragma once

#include <optional>
#include <utility>

#include "Common/Media/Time.h"
#include "Interface/FourCC.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureSourceAVF/ScreenConverter.h"
#include "ScreenCapture/CaptureSourceAVF/ScreenSession.h"

/// The capture object: captures one display, and keeps the latest picture for a consumer to pull or hands each to a
/// callback. Interface/Exports.h describes its operations, which hosts reach through plain functions over this class;
/// the desktop stream owns one and calls it directly.
///
/// Init and Uninit are for one thread at a time; all else is safe from any thread, the callback's included. Pictures
/// for a consumer are converted into a back buffer that LockFrame swaps in, so a consumer that holds the frame lock
/// while it encodes holds up no grab. The callback is called with no lock held, on a picture lent from a pool for the
/// call, so it may call this object back, and a long call holds up no consumer and no setting. The object owns its
/// session, which holds no reference back: its thread reaches this object through a link that holds it for one grab,
/// and that the object cuts as it lets the session go. So a callback that lets the last reference go, and with it
/// ends the capture, frees the object and all that it opened once the call returns. Owners end the capture before
/// they let their reference go, as the desktop stream and DestroyAVFCaptureSource do.
class CaptureSourceAVF final : public scombase::Component<IUnknown> {
public:
    [[nodiscard]] bool Init(int displayIndex);
    /// Ends the capture and waits for its thread, unless called from within the callback, which only tells it to end.
    void Uninit() { TakeSession().reset(); }
    /// The session, for the caller to end with no lock held, since its thread may call into the caller. From within
    /// the callback the session is only told to end and kept, until a call from another thread takes it to wait for
    /// it; so the answer there is null.
    [[nodiscard]] std::unique_ptr<ScreenSession> TakeSession() EXCLUDES(m_backLock);
    /// The same as Uninit.
    void DoAVFCleanStaff() { Uninit(); }
    /// True on this thread while the callback runs.
    bool IsInCallback() const;

    _CSCaptureFrame* LockFrame();
    void UnlockFrame();
    /// InstallFrameCallback, then AwaitFrameCallbacks.
    void SetFrameCallback(AVFFrameCallback callback, void* user);
    /// The calls that begin from now on go to `callback`; a null one has the pictures kept for LockFrame again.
    void InstallFrameCallback(AVFFrameCallback callback, void* user) EXCLUDES(m_callbackLock);
    /// Returns once no call that began before is still at work, so that none reaches a callback replaced before; but
    /// from within the callback, the call that it is made from goes on to its end, unwaited.
    void AwaitFrameCallbacks() EXCLUDES(m_callbackLock);

    void SetCrop(const tagRECT& crop);
    void SetColor(uint32_t fourcc);
    void SetFPS(double framesPerSecond);
    void SetScaleFactor(float factor);
    IppiSize GetSourceSize();

private:
    struct Settings {
        tagRECT crop{};
        uint32_t color = FourCC("NV12");
        int64_t interval = FrameInterval(60.0);
        float scaleFactor = 1.0F;
    };

    Settings SettingsFor(const Platform::Display& display);
    class Link;

    std::unique_ptr<ScreenSession> MakeSession(int displayIndex, const std::shared_ptr<Link>& link);
    bool Run(std::unique_ptr<ScreenSession> session, std::shared_ptr<Link> link) EXCLUDES(m_backLock);

    // On the session's thread.
    bool Push(const Platform::Screenshot& screenshot, ScreenConverter& converter);
    void Keep(const Platform::Screenshot& screenshot, ScreenConverter& converter);

    void SwapInNewPicture() REQUIRES(m_frameLock, m_backLock);
    /// The callback to call, counted in flight until EndCall, or none.
    std::optional<std::pair<AVFFrameCallback, void*>> BeginCall() EXCLUDES(m_callbackLock);
    void EndCall() EXCLUDES(m_callbackLock);

    CCritical m_settingsLock;
    Settings m_settings GUARDED_BY(m_settingsLock);
    IppiSize m_displaySize GUARDED_BY(m_settingsLock){1, 1};  ///< Of the last Init, in points.

    /// Held by the consumer from LockFrame to UnlockFrame. Taken before m_backLock and m_settingsLock, and after the
    /// lock of an owner that calls in (CAVFoundationCapture.h gives the order of the pair).
    CCritical m_frameLock ACQUIRED_BEFORE(m_backLock, m_settingsLock);
    ScreenPicture m_front;

    /// Held only to look at the callback and count its calls, never during one.
    posix_mutex m_callbackLock;
    posix_cond m_callEnded;
    AVFFrameCallback m_fnCallback GUARDED_BY(m_callbackLock) = nullptr;
    void* m_pUserData GUARDED_BY(m_callbackLock) = nullptr;
    int m_nCallsInFlight GUARDED_BY(m_callbackLock) = 0;
    ScreenPicturePool m_lent;  ///< The pictures that the callback is called on.

    posix_mutex m_backLock;
    posix_cond m_pictureKept;
    ScreenPicture m_back;
    bool m_bBackIsNew GUARDED_BY(m_backLock) = false;
    int64_t m_nPictures GUARDED_BY(m_backLock) = 0;
    std::shared_ptr<Link> m_sessionLink GUARDED_BY(m_backLock);       ///< The way of m_session's thread to this object.
    std::unique_ptr<ScreenSession> m_session GUARDED_BY(m_backLock);  ///< Last, so that its thread ends first.
};
