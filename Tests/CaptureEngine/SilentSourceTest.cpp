/*
 * Checks that CCaptureAudioDummy delivers silence with exact times and sizes, and that it refuses
 * bad formats and a missing clock. The clock jumps ahead once, and the consumer then collects the
 * backlog frame by frame.
 */
#include <gmock/gmock.h>

#include "Common/Media/LockedFrame.h"
#include "ScreenCapture/CaptureEngine/CCaptureAudioDummy.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/Wait.h"

namespace {

// Eight seconds are more frames than the pool holds, so the last of them have to wait for the consumer.
TEST(SilentSource, KeepsTimeInWholeSamplesAtAnyFormatAndAfterAStall) {
    for (const SoundFormat format : {SoundFormat{44100, 2}, {11025, 1}, {22050, 3}, {96000, 8}}) {
        ManualClock clock;
        const auto source = MakeComponent<CCaptureAudioDummy>(format.sampleRate, format.channels);
        ASSERT_EQ(source->Init(), S_OK);
        EXPECT_FALSE(LockedFrame(*source));
        ASSERT_EQ(source->Start(), S_OK);
        clock.WaitForSleepers();
        // Makes 160 frames of 50 ms fall due at once.
        clock.Advance(8 * kNanosecondsPerSecond);

        int frames = 0;
        size_t samples = 0;
        EXPECT_TRUE(WaitUntil([&] {
            const LockedFrame frame(*source);
            if (!frame) return false;
            EXPECT_EQ(frame->pts, ToTicks(ManualClock::kStart) + frames * 50 * kTicksPerMillisecond);
            EXPECT_EQ(frame->audio.size % (2 * format.channels), 0);
            EXPECT_TRUE(std::ranges::none_of(SamplesOf(*frame), std::identity()));
            // A frame that is used again must be cleared first, or this sample would fail the
            // silence check above.
            SamplesOf(*frame).back() = 1;  // As a consumer that mixes does.
            samples += SamplesOf(*frame).size();
            return ++frames == 160;
        }));
        // At 11025 Hz a frame would be 551.25 samples, so sizes have to vary for the total to be
        // exactly 88,200.
        EXPECT_EQ(samples, 8U * format.sampleRate * format.channels);
        clock.LetSleepersGo();
    }
}

TEST(SilentSource, RefusesToRunWithoutAFormatOrAClock) {
    EXPECT_EQ(MakeComponent<CCaptureAudioDummy>(0, 2)->Start(), E_FAIL);
    // The product of rate and channels does not fit in 32 bits.
    EXPECT_EQ(MakeComponent<CCaptureAudioDummy>(INT32_MAX, INT32_MAX)->Start(), E_FAIL);
    const MissingClock noClock;
    EXPECT_EQ(MakeComponent<CCaptureAudioDummy>(44100, 2)->Init(), E_FAIL);
}

}  // namespace
