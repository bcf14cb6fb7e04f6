#include <cerrno>
#include <ctime>

#include "Common/Media/Time.h"
#include "Interface/Companions.h"

namespace {

/// Every sleep ends a little late. Callers restart their schedule when told so, which must not happen at each frame.
constexpr int64_t kOnTime = kNanosecondsPerMillisecond;

int64_t Monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

// The clock counts from where the system's does. No reading is then near 0, which consumers take for "no frame yet",
// and sound that was captured before the library was loaded still has a positive time.
int64_t ZR_GetTimeBaseNS() {
    return 0;
}

int64_t ZR_GetTimeNS() {
    return Monotonic();
}

int64_t ZR_SleepToNS(int64_t deadline) {
    deadline = std::max<int64_t>(deadline, 0);
    const timespec until{deadline / kNanosecondsPerSecond, deadline % kNanosecondsPerSecond};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) continue;

    const int64_t late = Monotonic() - deadline;
    return late > kOnTime ? late : 0;
}
