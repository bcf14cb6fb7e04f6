/*
 * Checks the choice of an interval between grabs and the deadlines that a GrabSchedule then hands
 * out. Times are plain nanosecond numbers passed in, so no test sleeps or reads a clock. AfterGrab
 * yields the next deadline, and NotePull tells the schedule when a consumer fetched a picture; the
 * last test plays both against each other in simulated time.
 */
#include "ScreenCapture/CaptureSourceAVF/GrabSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Common/Media/Time.h"

namespace {

constexpr int64_t kMs = kNanosecondsPerMillisecond;

TEST(GrabSchedule, RatesNearTheBroadcastOnesBecomeThem) {
    const std::pair<double, std::optional<int64_t>> cases[] = {
        {0.5, {}},           {NAN, {}},           {1.0, 1000 * kMs},  {23.9, 41'708'333},
        {24.0, 41'708'333},  {25.0, 40 * kMs},    {29.9, 33'366'666}, {30.0, 33'366'666},
        {30.08, 33'333'333}, {59.94, 16'666'666}, {1e300, kMs},       {INFINITY, kMs}};
    for (const auto& [rate, interval] : cases) EXPECT_EQ(GrabInterval(rate), interval) << rate;
}

TEST(GrabSchedule, StaysOnItsGridWhateverAGrabTakesAndWhoeverPolls) {
    GrabSchedule schedule(0, 40 * kMs);
    EXPECT_EQ(schedule.AfterGrab(7 * kMs), 40 * kMs);
    for (int64_t now = 8 * kMs; now < 40 * kMs; now += kMs) schedule.NotePull(now);
    EXPECT_EQ(schedule.AfterGrab(79 * kMs), 80 * kMs);
    EXPECT_EQ(schedule.AfterGrab(125 * kMs), 120 * kMs) << "a deadline just missed is still served";
    schedule.NotePull(200 * kMs);
    // The deadlines from 160 to 960 ms are skipped and only the latest one on the grid, 1000 ms,
    // is served; the call after it moves on to 1040 ms.
    EXPECT_EQ(schedule.AfterGrab(1010 * kMs), 1000 * kMs) << "a long stall brings no burst";
    EXPECT_EQ(schedule.AfterGrab(1012 * kMs), 1040 * kMs);
}

/// How many of 3000 pulls find no new picture, when both threads wake up to 2 ms late and a grab takes 3 ms.
int RepeatsAt(double rate, int64_t phase) {
    std::minstd_rand random(1);
    const auto lateness = [&] { return static_cast<int64_t>(random() % (2 * kMs)); };
    GrabSchedule schedule(0, GrabInterval(rate).value_or(0));
    int64_t ready = 3 * kMs;
    int repeats = 0;
    for (int pull = 1; pull <= 3000; ++pull) {
        const int64_t now = phase + pull * FrameInterval(rate) + lateness();
        // ready is when the grab under way ends. A pull before that repeats a picture, so this is
        // judged before the loop moves ready past now.
        if (ready > now) ++repeats;
        while (ready <= now) ready = schedule.AfterGrab(ready) + lateness() + 3 * kMs;
        schedule.NotePull(now);
    }
    return repeats;
}

TEST(GrabSchedule, AConsumerAtTheSameRateGetsEveryPictureWhateverItsPhase) {
    for (const double rate : {24.0, 30.0, 60.0}) {
        for (int64_t phase = 0; phase < FrameInterval(rate); phase += kMs / 2) {
            EXPECT_LE(RepeatsAt(rate, phase), 5) << rate << " per second, at phase " << phase;
        }
    }
}

}  // namespace
