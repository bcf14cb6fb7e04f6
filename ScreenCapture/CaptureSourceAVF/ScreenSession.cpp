/*
 * Runs the grabbing thread behind ScreenSession. The thread grabs, passes the screenshot to the
 * receiver, asks the schedule for the next deadline and sleeps until then or until it is stopped.
 * ScreenSession forwards its calls to the Grabber, which both own jointly. Pulls reported by other
 * threads change the same schedule, so a lock guards it.
 */
#include "ScreenCapture/CaptureSourceAVF/ScreenSession.h"

#include <chrono>

#include "Common/Media/Time.h"

namespace {

int64_t SteadyNs() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Must be owned by a shared_ptr before it starts, since svc() calls shared_from_this().
class ScreenSession::Grabber final : public BaseThread, public std::enable_shared_from_this<Grabber> {
public:
    Grabber(std::unique_ptr<Platform::ScreenReader> reader, int64_t interval, Receiver receiver)
        : BaseThread("screen-capture"),
          m_reader(std::move(reader)),
          m_receiver(std::move(receiver)),
          m_schedule(SteadyNs(), interval) {}
    ~Grabber() override { StopThread(); }

    void Stop() {
        // The abort is set first, so a loop that returns from an interrupted Grab finds it and
        // ends, where it could otherwise grab again.
        Abort();
        m_reader->Interrupt();
        Wait(INFINITE);
    }

    void NotePull() {
        const CSingleLock lock(m_scheduleLock);
        m_schedule.NotePull(SteadyNs());
    }

private:
    void svc() override {
        // Held to the end, since the receiver may free the session that holds this.
        const std::shared_ptr<Grabber> self = shared_from_this();
        // The first grab comes at once, with no wait before it.
        do {
            // A failed grab skips the receiver, but the schedule still moves on, so the next try
            // comes at the next deadline.
            if (const auto screenshot = m_reader->Grab()) m_receiver(*screenshot);
        } while (!WaitForAbort(TimeToNextGrab()));
        // What the receiver holds goes with the thread.
        Receiver().swap(m_receiver);
    }

    /// Milliseconds, rounded up.
    uint32_t TimeToNextGrab() {
        const CSingleLock lock(m_scheduleLock);
        const int64_t now = SteadyNs();
        // The time is taken after the receiver has returned, so a slow receiver counts as
        // lateness. A deadline that has already passed gives a wait of 0.
        const int64_t left = std::max<int64_t>(m_schedule.AfterGrab(now) - now, 0);
        // Rounding down would wake the thread ahead of its deadline: 2,300,000 ns left becomes 3
        // ms, not 2.
        return static_cast<uint32_t>((left + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
    }

    const std::unique_ptr<Platform::ScreenReader> m_reader;
    Receiver m_receiver;  ///< The thread's.
    CCritical m_scheduleLock;
    GrabSchedule m_schedule GUARDED_BY(m_scheduleLock);
};

ScreenSession::ScreenSession(std::unique_ptr<Platform::ScreenReader> reader, int64_t interval, Receiver receiver)
    : m_pGrabber(std::make_shared<Grabber>(std::move(reader), interval, std::move(receiver))) {}

bool ScreenSession::Start() {
    return m_pGrabber->Start();
}

void ScreenSession::Stop() {
    m_pGrabber->Stop();
}

void ScreenSession::NotePull() {
    m_pGrabber->NotePull();
}
