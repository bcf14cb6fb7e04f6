#pragma once

#include <set>

#include "ScreenCapture/CaptureBase/Clock.h"

/// Stands in for the capture clock of the components linked into the test, for as long as it lives. Time moves only
/// when the test moves it. Make it before the components, and call LetSleepersGo() before stopping them.
class ManualClock {
public:
    static constexpr int64_t kStart = 1000 * kNanosecondsPerSecond;

    ManualClock();
    ~ManualClock();

    int64_t Now() const;
    /// Jumps. Threads whose deadlines have passed wake, late by the difference.
    void Advance(int64_t nanoseconds);
    /// Waits until `count` threads sleep towards deadlines that have not come, and returns the earliest of those.
    int64_t WaitForSleepers(size_t count = 1);
    /// Moves on from deadline to deadline, each time after `sleepers` threads are asleep, so that none is ever late.
    void Run(int64_t nanoseconds, size_t sleepers = 1);
    /// From now on a sleep ends after a real millisecond, with the time unchanged, so that its thread can be stopped.
    void LetSleepersGo();

private:
    int64_t SleepTo(int64_t deadline);

    mutable posix_mutex m_mutex;
    posix_cond m_changed;
    int64_t m_now = kStart;
    bool m_bLetGo = false;
    std::multiset<int64_t> m_deadlines;
    decltype(ZR_GetTimeNS)* const m_fnRealNow = Zr_GetTimeNS;
    decltype(ZR_SleepToNS)* const m_fnRealSleep = Zr_SleepToNS;
};

/// Takes the clock away, as if its library had been missing.
class MissingClock {
public:
    MissingClock() { g_IsInitBaseOk = false; }
    ~MissingClock() { g_IsInitBaseOk = true; }
};
