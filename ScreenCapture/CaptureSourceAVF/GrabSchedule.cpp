/*
 * Works out the interval for a requested rate and moves the grab deadlines along. After a grab the
 * deadline advances by whole intervals; a pull at a matching rate shifts it slightly, and so
 * shifts the later ones, which are counted from it.
 */
#include "ScreenCapture/CaptureSourceAVF/GrabSchedule.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "Common/Media/Time.h"

std::optional<int64_t> GrabInterval(double framesPerSecond) {
    // Written as a negation so that NaN is refused too.
    if (!(framesPerSecond >= 1.0)) return std::nullopt;
    const auto isNear = [&](double rate) { return std::abs(framesPerSecond - rate) < 0.1; };
    if (isNear(29.97)) return FrameInterval(30000.0 / 1001);
    if (isNear(23.97)) return FrameInterval(24000.0 / 1001);
    if (isNear(30.0)) return FrameInterval(30.0);
    if (isNear(60.0)) return FrameInterval(60.0);
    // Other rates are cut to a multiple of 1/1001: 12.5 becomes 12512/1001, while 25 stays 25.
    return FrameInterval(std::trunc(framesPerSecond * 1001) / 1001);
}

int64_t GrabSchedule::AfterGrab(int64_t now) {
    m_lastGrab = now;
    // With an interval of 10 and a deadline of 100, a grab that ends at 104 leads to 110. One that
    // ends at 135 leads to 130, which has passed, so the next grab is due at once.
    m_deadline += std::max<int64_t>((now - m_deadline) / m_interval, 1) * m_interval;
    return m_deadline;
}

void GrabSchedule::NotePull(int64_t now) {
    constexpr int64_t kEasingSteps = 16;
    const auto previous = std::exchange(m_lastPull, now);
    const bool isAtOurRate = previous && std::abs(now - *previous - m_interval) < m_interval / 10;
    if (!isAtOurRate) return;

    // How much older than wanted the picture is. Past half an interval, it is nearer to call the next one too young.
    const int64_t age = now - m_lastGrab;
    // With an interval of 48 the wanted age is 16. An age of 32 gives an excess of 16 and moves
    // the deadline 1 later; an age of 0 gives -16 and moves it 1 earlier.
    const int64_t excess = (age - m_interval / 3 + m_interval / 2) % m_interval - m_interval / 2;
    m_deadline += excess / kEasingSteps;
}
