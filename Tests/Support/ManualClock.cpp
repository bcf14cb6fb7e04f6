/*
 * Swaps the clock's two function pointers for ones that use a counter the test moves. Sleepers
 * enter their deadlines in a shared set, and the test waits for those entries before it advances
 * the time. One mutex guards it all, and one condition variable announces each change.
 */
#include "Tests/Support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

std::atomic<ManualClock*> g_pClock = nullptr;

}  // namespace

ManualClock::ManualClock() {
    g_pClock = this;
    Zr_GetTimeNS = [] { return g_pClock.load()->Now(); };
    Zr_SleepToNS = [](int64_t deadline) { return g_pClock.load()->SleepTo(deadline); };
}

ManualClock::~ManualClock() {
    Zr_GetTimeNS = m_fnRealNow;
    Zr_SleepToNS = m_fnRealSleep;
    g_pClock = nullptr;
}

int64_t ManualClock::Now() const {
    const CSingleLock lock(m_mutex);
    return m_now;
}

void ManualClock::Advance(int64_t nanoseconds) {
    const CSingleLock lock(m_mutex);
    m_now += nanoseconds;
    m_changed.notify_all();
}

int64_t ManualClock::WaitForSleepers(size_t count) {
    std::unique_lock lock(m_mutex);
    // A woken thread stays in the set until it runs again. Its passed deadline keeps this false,
    // so it isn't counted as asleep.
    const auto allAsleep = [&] { return m_deadlines.size() >= count && *m_deadlines.begin() > m_now; };
    if (m_changed.wait_for(lock, std::chrono::seconds(60), allAsleep)) return *m_deadlines.begin();
    ADD_FAILURE() << "expected " << count << " threads to sleep on the clock";
    return INT64_MAX;
}

void ManualClock::Run(int64_t nanoseconds, size_t sleepers) {
    const int64_t end = Now() + nanoseconds;
    // With a sleeper every 10 ms, Run of 25 ms stops at 10 and 20, then moves 5 more. The
    // INT64_MAX of a failed wait ends the loop.
    for (int64_t next = WaitForSleepers(sleepers); next <= end; next = WaitForSleepers(sleepers)) Advance(next - Now());
    Advance(end - Now());
}

void ManualClock::LetSleepersGo() {
    const CSingleLock lock(m_mutex);
    m_bLetGo = true;
    m_changed.notify_all();
}

int64_t ManualClock::SleepTo(int64_t deadline) {
    std::unique_lock lock(m_mutex);
    const auto entry = m_deadlines.insert(deadline);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_now >= deadline || m_bLetGo; });
    // Returns at once if the deadline has come. Only a sleeper that was let go spends the
    // millisecond here.
    m_changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_now >= deadline; });
    m_deadlines.erase(entry);
    m_changed.notify_all();
    return std::max<int64_t>(m_now - deadline, 0);
}
