#pragma once

#include <functional>

#include "Common/Threading/BaseThread.h"
#include "Platform/Displays.h"
#include "ScreenCapture/CaptureSourceAVF/GrabSchedule.h"

/// A thread that grabs the screen at a steady rate, from Start() to Stop(). It keeps time without the capture clock,
/// which a capture object does not require.
class ScreenSession final : private BaseThread {
public:
    /// Called on the session's thread. The grabs that fall due meanwhile are dropped.
    using Receiver = std::function<void(const Platform::Screenshot&)>;

    /// `reader` has its area selected. `interval` is in nanoseconds.
    ScreenSession(std::unique_ptr<Platform::ScreenReader> reader, int64_t interval, Receiver receiver);
    ~ScreenSession() override { Stop(); }

    using BaseThread::Start;
    /// For good. Waits for the receiver, but not for the window system.
    void Stop();

    /// The consumer has pulled a picture. May be called from any thread.
    void NotePull();

private:
    void svc() override;
    /// Milliseconds, rounded up.
    uint32_t TimeToNextGrab();

    const std::unique_ptr<Platform::ScreenReader> m_reader;
    const Receiver m_receiver;
    CCritical m_scheduleLock;
    GrabSchedule m_schedule;
};
