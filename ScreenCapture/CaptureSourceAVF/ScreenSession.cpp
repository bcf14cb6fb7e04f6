#include "ScreenCapture/CaptureSourceAVF/ScreenSession.h"

#include <chrono>

#include "Common/Media/Time.h"

namespace {

int64_t SteadyNs() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScreenSession::ScreenSession(std::unique_ptr<Platform::ScreenReader> reader, int64_t interval, Receiver receiver)
    : BaseThread("screen-capture"),
      m_reader(std::move(reader)),
      m_receiver(std::move(receiver)),
      m_schedule(SteadyNs(), interval) {}

void ScreenSession::Stop() {
    Abort();
    m_reader->Interrupt();
    Wait(INFINITE);
}

void ScreenSession::NotePull() {
    const CSingleLock lock(m_scheduleLock);
    m_schedule.NotePull(SteadyNs());
}

void ScreenSession::svc() {
    do {
        if (const auto screenshot = m_reader->Grab()) m_receiver(*screenshot);
    } while (!WaitForAbort(TimeToNextGrab()));
}

uint32_t ScreenSession::TimeToNextGrab() {
    const CSingleLock lock(m_scheduleLock);
    const int64_t now = SteadyNs();
    const int64_t left = std::max<int64_t>(m_schedule.AfterGrab(now) - now, 0);
    return static_cast<uint32_t>((left + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
}
