/*
 * Plays a known tone through a simulated device into a CaptureTimeline and compares what comes out
 * with what went in. Run moves the simulated clock on and lets the device capture; Receive hands
 * over the new frames, reports the time as the server would see it and collects the finished
 * blocks in `heard`. Between runs the tests change the speed of the device, hold deliveries up or
 * falsify the reports. Then they measure gaps, seams and the lead over the clock. No real time
 * passes, so twenty minutes can be tested.
 */
#include "Platform/Pulse/CaptureTimeline.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

#include "Common/Media/Time.h"
#include "Tests/Support/Sound.h"

namespace {

using Platform::Pulse::CaptureTimeline;

constexpr int kRate = 8000;
// A period is 80 frames, so a step of 20 ms holds two whole periods.
constexpr double kPitch = 100;
constexpr int64_t kMs = kNanosecondsPerMillisecond;
constexpr int64_t kStart = 5000 * kMs;
constexpr int64_t kStep = 20 * kMs;

/// A mono device that plays a tone into a timeline, and a server that reports on it, in steps of 20 ms.
class PulseCaptureTimeline : public testing::Test {
protected:
    /// Time passes, and the device captures at `speed` times its rate.
    void Run(int64_t duration, double speed = 1) {
        for (const int64_t end = now + duration; now < end;) {
            now += kStep;
            // A step is 160 frames at speed 1 and 160.048 at 1.0003. The fractions add up in a
            // double; speed 0 is a stall, in which time passes without frames.
            captured += speed * kRate * kStep / kNanosecondsPerSecond;
            // While held up the device goes on capturing, and the next Receive gets the whole
            // backlog.
            if (!isHeldUp) Receive();
        }
    }

    void Receive() {
        std::vector<float> samples(static_cast<int64_t>(captured) - timeline.Received());
        int64_t frame = timeline.Received();
        for (float& sample : samples) sample = Played(frame++);
        timeline.Append(samples);

        // The server is asked every 100 ms, and at each step while the timeline is in doubt.
        if (timeline.IsInDoubt() || now % (5 * kStep) == 0) {
            const auto delay = [&] { return static_cast<int64_t>(random() % (longestDelay + 1)); };
            // The moments of question and answer enclose the true time unless `misjudged` shifts
            // both. The generator keeps its default seed, so each run draws the same delays.
            timeline.Observe({timeline.Received(), now + misjudged - delay(), now + misjudged + delay()});
        }
        while (const auto block = timeline.TakeBlock()) {
            if (heard.samples.empty()) firstAt = block->capturedAt;
            for (const float sample : block->samples) heard.samples.push_back(std::lround(sample * 32768));
        }
    }

    static float Played(int64_t frame) { return 0.5F * std::cos(2 * std::numbers::pi * kPitch * frame / kRate); }

    /// How many of the frames heard differ from those played at their place.
    int64_t Moved() const {
        int64_t moved = 0;
        // A difference of one is allowed for rounding.
        for (size_t frame = 0; frame < heard.samples.size(); ++frame)
            moved += std::abs(heard.samples[frame] - std::lround(Played(frame) * 32768)) > 1;
        return moved;
    }

    /// By how many seconds the count of frames is ahead of the clock. Up to a block is still in the timeline.
    double Lead() const { return heard.Seconds() + kHalfBlock - static_cast<double>(now - kStart) / 1e9; }

    /// The beginning and the end of each silence, in seconds.
    std::vector<double> Silences() const {
        std::vector<double> edges;
        const std::vector<int16_t>& samples = heard.samples;
        // Three zeros in a row mark a silence, because the tone crosses zero for a single frame at
        // a time. A silence that lasts to the end gets the end as its second edge.
        for (auto at = samples.begin(); (at = std::search_n(at, samples.end(), 3, 0)) != samples.end();) {
            edges.push_back(static_cast<double>(at - samples.begin()) / kRate);
            at = std::find_if(at, samples.end(), std::identity());
            edges.push_back(static_cast<double>(at - samples.begin()) / kRate);
        }
        return edges;
    }

    static constexpr double kHalfBlock = Platform::kSoundBlockFrames / 2.0 / kRate;

    CaptureTimeline timeline{kRate, 1};
    int64_t now = kStart;
    double captured = 0;
    bool isHeldUp = false;
    int64_t longestDelay = 0;  ///< Of a question to the server, and of its answer.
    int64_t misjudged = 0;
    std::mt19937_64 random;

    Sound heard{kRate};
    int64_t firstAt = 0;
};

TEST_F(PulseCaptureTimeline, LateDeliveriesAndSlowAnswersInsertNothing) {
    isHeldUp = true;
    Run(300 * kMs);
    // The hold-ups grow from nothing to 4.9 seconds.
    for (int i = 0; i < 50; ++i) {
        isHeldUp = false;
        Run(1000 * kMs);
        longestDelay = 200 * kMs;
        isHeldUp = true;
        Run(i * 100 * kMs);
    }
    // Fetches the backlog of the last hold-up, which Run left undelivered.
    Receive();
    EXPECT_EQ(firstAt, kStart);
    // Blocks leave the timeline whole: 1000 captured frames would give 512.
    EXPECT_EQ(heard.samples.size(), static_cast<size_t>(captured) / 512 * 512);
    EXPECT_LT(heard.LargestBreak(kPitch), 0.0002);
}

TEST_F(PulseCaptureTimeline, AStartOnABusyMachineIsNotTakenForAGapLater) {
    longestDelay = 300 * kMs;
    Run(1000 * kMs);
    longestDelay = 0;
    Run(120'000 * kMs);
    EXPECT_THAT(Silences(), testing::IsEmpty());
    EXPECT_NEAR(static_cast<double>(firstAt - kStart) / 1e9, 0.05, 0.05);
}

TEST_F(PulseCaptureTimeline, APassingMisjudgementIsNoGap) {
    // Ends 20 ms before a regular report, so that the report at 1100 ms falls into the misjudged
    // stretch.
    Run(1080 * kMs);
    misjudged = 80 * kMs;
    Run(60 * kMs);
    misjudged = 0;
    Run(5000 * kMs);
    EXPECT_LT(heard.LargestBreak(kPitch), 0.0002);
    EXPECT_NEAR(Lead(), 0, kHalfBlock);
}

TEST_F(PulseCaptureTimeline, AStallBecomesSilenceOfItsLengthInItsPlace) {
    std::vector<testing::Matcher<double>> expected;
    for (const int64_t stall : {100, 120, 140, 160, 180, 200, 1000, 7020}) {
        Run(1000 * kMs);
        const double from = static_cast<double>(now - kStart) / 1e9;
        Run(stall * kMs, 0);
        // If the silence came after the stall instead, the longest one would leave the count 7
        // seconds behind.
        EXPECT_GT(Lead(), -0.25) << "the silence flows while the stall lasts";
        expected.push_back(testing::DoubleNear(from, 0.001));
        expected.push_back(testing::DoubleNear(from + stall / 1e3, 0.001));
    }
    Run(1000 * kMs);
    EXPECT_THAT(Silences(), testing::ElementsAreArray(expected));
}

TEST_F(PulseCaptureTimeline, AnOverrunBecomesSilenceAfterTheSoundThatWasSaved) {
    Run(1000 * kMs);
    isHeldUp = true;
    Run(11'000 * kMs);
    Run(4000 * kMs, 0);
    Receive();
    isHeldUp = false;
    Run(1000 * kMs);
    // One second and the 11 that were held up make 12 seconds of saved sound; the 4 lost seconds
    // follow it.
    EXPECT_THAT(Silences(), testing::ElementsAre(testing::DoubleNear(12, 0.001), testing::DoubleNear(16, 0.001)));
}

/// A device's clock, and how far the server misjudges its latency once the stream has settled.
struct Device {
    double speed;
    int64_t misjudged;
};

class DriftingDevice : public PulseCaptureTimeline, public testing::WithParamInterface<Device> {};

TEST_P(DriftingDevice, StaysInStepForTwentyMinutesWithoutASeam) {
    longestDelay = kMs;
    // The device starts without misjudgement, so the error below arrives as a change in a settled
    // stream.
    Run(200 * kMs, GetParam().speed);
    misjudged = GetParam().misjudged;
    Run(1'200'000 * kMs, GetParam().speed);
    // Left alone, a device 40 ppm out would be so by 48 ms.
    EXPECT_NEAR(Lead(), 0, kHalfBlock + 0.015);
    EXPECT_LT(heard.LargestBreak(kPitch), 0.002);
}

TEST_P(DriftingDevice, LeavesASteadyMisjudgementAlone) {
    Run(200 * kMs);
    misjudged = GetParam().misjudged;
    // Runs at the true speed whatever the parameter says, so the misjudgement alone could move a
    // frame.
    Run(600'000 * kMs);
    EXPECT_EQ(Moved(), 0) << "not a frame eased in or out";
}

// A speed of 0.9997 loses 0.36 seconds in twenty minutes if nothing corrects it, far more than the
// test allows.
INSTANTIATE_TEST_SUITE_P(PulseCaptureTimeline, DriftingDevice,
                         testing::Values(Device{0.9997, 0}, Device{1.0003, 0}, Device{1.00004, 0},
                                         Device{0.99996, 15 * kMs}, Device{1.00004, -15 * kMs}, Device{1, 25 * kMs},
                                         Device{1, -25 * kMs}));

}  // namespace
