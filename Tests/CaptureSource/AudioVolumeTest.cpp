/*
 * Feeds scripted microphone blocks to a volume meter and checks the levels from 0 to 100 that it
 * reports. Run makes, initialises and starts a meter, Feed pushes a block through the scripted
 * device, and OnMessage, called with the address of levels, collects the results. A manual clock
 * drives the reporting interval.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "ScreenCapture/CaptureSource/CCaptureAudioVolumeMAC.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/ScriptedSound.h"

namespace {

using testing::ElementsAre;

constexpr auto kMicrophone = ScriptedSound::kMicrophone;

class Meter : public testing::Test {
protected:
    void Run(EAudioDeviceType type, int interval) {
        meter = MakeComponent<CCaptureAudioVolumeMAC>(type, L"Microphone");
        ASSERT_EQ(meter->Init(interval, OnMessage, &levels), 1);
        ASSERT_EQ(meter->Start(), S_OK);
    }

    static int OnMessage(void* user, int message, int level, int /*unused*/) {
        EXPECT_EQ(message, CAPTURE_MESSAGE_AUDIO_VOLUME);
        static_cast<std::vector<int>*>(user)->push_back(level);
        return 0;
    }

    /// One block whose left channel ends in `peak`, and whose right channel is at full scale.
    void Feed(float peak, size_t frames = 512) {
        // The channels lie one after the other. The fill would win if magnitudes were compared,
        // and the right channel would give 100 if it were read.
        std::vector<float> block(frames, -0.9F);
        block.back() = peak;
        block.resize(2 * frames, 1.0F);
        sound.Feed(kMicrophone, block);
    }

    ManualClock clock;
    ScriptedSound sound;
    LogWatch log;
    std::vector<int> levels;
    // Declared last and so destroyed first, while the levels it writes to and the sound it listens
    // to still exist.
    ComPtr<CCaptureAudioVolumeMAC> meter;
};

TEST_F(Meter, ReadsTheHighestSampleOfTheFirstChannelInABlockOfAnySize) {
    // Levels are cut off, not rounded, and an input is scaled about ten times as high: 1310 /
    // 32768 reads 99 as an input, as does 13107 / 32768 as an output. Negative peaks and NaN read
    // 0, and 1e30 stops at 100.
    const struct {
        EAudioDeviceType type;
        float peak;
        size_t frames;
        int level;
    } cases[] = {{AUDIO_DEVICE_OUTPUT, 0.1F, 512, 24},
                 {AUDIO_DEVICE_OUTPUT, 13107.0F / 32768, 256, 99},
                 {AUDIO_DEVICE_OUTPUT, 1e30F, 1, 100},
                 {AUDIO_DEVICE_INPUT, 1310.0F / 32768, 1024, 99},
                 {AUDIO_DEVICE_INPUT, 1311.0F / 32768, 7, 100},
                 {AUDIO_DEVICE_INPUT, -0.5F, 512, 0},
                 {AUDIO_DEVICE_INPUT, NAN, 512, 0}};
    for (const auto& [type, peak, frames, level] : cases) {
        Run(type, 0);
        Feed(peak, frames);
        EXPECT_THAT(std::exchange(levels, {}), ElementsAre(level)) << peak;
    }
}

TEST_F(Meter, ReportsOnceInAnIntervalAndOnlyWhileItRuns) {
    Run(AUDIO_DEVICE_OUTPUT, 104);  // A third of a second
    for (int ms = 1; ms <= 1000; ++ms) {
        clock.Advance(kNanosecondsPerMillisecond);
        // A report at any other millisecond would add a 0.
        Feed(ms == 334 || ms == 667 || ms == 1000 ? 1.0F : 0.0F);
    }
    EXPECT_THAT(levels, ElementsAre(100, 100, 100));

    EXPECT_EQ(meter->Stop(), S_OK);
    clock.Advance(kNanosecondsPerSecond);
    Feed(0);
    EXPECT_EQ(meter->Start(), S_OK);
    // Start begins a new interval, so this block is too early to be reported.
    Feed(0);
    clock.Advance(kNanosecondsPerSecond);
    Feed(0.1F);
    EXPECT_THAT(levels, ElementsAre(100, 100, 100, 24));
}

TEST_F(Meter, IsInitialisedOnceAndSaysSoWithOne) {
    meter = MakeComponent<CCaptureAudioVolumeMAC>(AUDIO_DEVICE_INPUT, L"Speakers");
    EXPECT_EQ(meter->Init(0, OnMessage, &levels), 0);
    EXPECT_EQ(meter->Start(), E_FAIL);
    EXPECT_EQ(meter->Stop(), S_OK);

    Run(AUDIO_DEVICE_INPUT, 0);
    // The refused call leaves the first callback in place.
    EXPECT_EQ(meter->Init(0, nullptr, nullptr), 0);
    Feed(1);
    EXPECT_THAT(levels, ElementsAre(100));
    for (const char* line :
         {"Error: [MAC-Audio-Volume] Init AudioUnitSetProperty CurrentDevice Global Failed Device ID: 0",
          "Error: [MAC-Audio-Volume] Start AudioOutputUnitStart Failed Device ID: 0",
          "Info: [MAC-Audio-Volume] Init Input Audio Device ID: 3 OK",
          "Warn: [MAC-Audio-Volume] Init Already Initialized Device ID: 3"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
}

}  // namespace
