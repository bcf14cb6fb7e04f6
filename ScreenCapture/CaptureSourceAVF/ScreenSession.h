#pragma once

#include <functional>
#include <memory>

#include "Common/Threading/BaseThread.h"
#include "Platform/Displays.h"
#include "ScreenCapture/CaptureSourceAVF/GrabSchedule.h"

/// A thread that grabs the screen at a steady rate, from Start() to Stop(). It keeps time without the capture clock,
/// which a capture object does not require.
///
/// The receiver may let go of the last reference to the session's owner, and so the session itself: the thread then
/// ends after the call, and frees the reader and the receiver as it ends.
class ScreenSession final {
public:
    /// Called on the session's thread. The grabs that fall due meanwhile are dropped. The session lets it go as its
    /// thread ends.
    using Receiver = std::function<void(const Platform::Screenshot&)>;

    /// `reader` has its area selected. `interval` is in nanoseconds.
    ScreenSession(std::unique_ptr<Platform::ScreenReader> reader, int64_t interval, Receiver receiver);
    ~ScreenSession() { Stop(); }
    ScreenSession(const ScreenSession&) = delete;
    ScreenSession& operator=(const ScreenSession&) = delete;

    bool Start();
    /// For good. Waits for the receiver, but not for the window system; from within the receiver it only tells the
    /// thread to end.
    void Stop();

    /// The consumer has pulled a picture. May be called from any thread.
    void NotePull();

private:
    class Grabber;
    /// Shared with the thread, which holds it while it runs.
    const std::shared_ptr<Grabber> m_pGrabber;
};
