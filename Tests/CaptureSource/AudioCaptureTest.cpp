#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureSource/CMACAudioCapture.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/ScriptedSound.h"
#include "Tests/Support/Sound.h"

namespace {

using testing::Each;
using testing::ElementsAre;

constexpr auto kMicrophone = ScriptedSound::kMicrophone;
constexpr size_t kFrame = 1764;
constexpr int64_t kFrameTicks = 400'000;

class AudioCapture : public testing::Test {
protected:
    AudioCapture() {
        // An empty block ends the wait of Start.
        sound.onStart = [&](ScriptedSound::Id id) { sound.Feed(id, {}); };
    }

    void Open(int sampleRate = 44100, int channels = 1) {
        sound.Device(kMicrophone).sampleRate = sampleRate;
        sound.Device(kMicrophone).inputChannels = channels;
        source = MakeComponent<CMACAudioCapture>(AUDIO_DEVICE_INPUT, L"Microphone");
        ASSERT_EQ(source->Init(), S_OK);
    }

    void FeedLevel(float level, size_t frames, int64_t capturedAt = 0) {
        sound.Feed(kMicrophone, std::vector<float>(frames, level), capturedAt);
    }

    /// In blocks of many sizes.
    void Feed(const Sound& mono) {
        std::vector<float> samples(mono.samples.begin(), mono.samples.end());
        for (float& sample : samples) sample /= 32768;
        std::span<const float> rest = samples;
        for (size_t i = 0; !rest.empty(); ++i) {
            const size_t size = std::min(rest.size(), std::array<size_t, 5>{512, 1, 256, 4099, 1024}[i % 5]);
            sound.Feed(kMicrophone, rest.first(size));
            rest = rest.subspan(size);
        }
    }

    /// The samples of every queued frame, interleaved. The frames themselves go to `taken`.
    std::vector<int16_t> Drain() {
        std::vector<int16_t> samples;
        taken.clear();
        while (const LockedFrame frame{static_cast<ICaptureStreamEx&>(*source)}) {
            std::ranges::copy(SamplesOf(*frame), std::back_inserter(samples));
            taken.push_back(*frame);
        }
        return samples;
    }

    ScriptedSound sound;
    LogWatch log;
    ComPtr<CMACAudioCapture> source;
    std::vector<MEDIA_FRAME> taken;
};

TEST_F(AudioCapture, BlocksOfAnySizeBecomeWholeFramesWithoutASeam) {
    const struct {
        int deviceRate;
        int mode;
        int rate;
    } cases[] = {{44100, 0, 44100}, {48000, -1, 48000}, {48000, 2, 48000}, {48000, 0, 44100}, {11111, 0, 44100}};
    for (const auto& [deviceRate, mode, rate] : cases) {
        SCOPED_TRACE(testing::Message() << deviceRate << " Hz in mode " << mode);
        Open(deviceRate);
        ASSERT_EQ(source->SetNoiseMode(mode), S_OK);
        ASSERT_EQ(source->Start(), S_OK);
        Feed(Sound::Tone(deviceRate, 440, 0.5, 10.02));

        const Sound heard = Sound::FirstChannel(rate, 2, Drain());
        EXPECT_EQ(Describe(*source).value().sampleRate, rate);
        EXPECT_EQ(taken.size(), rate * 1002 / 100 / kFrame);
        EXPECT_NEAR(heard.LevelAt(440), 0.5, 0.01);
        EXPECT_LT(heard.Between(0.01, 11).LargestBreak(440), 0.001);
        for (const MEDIA_FRAME& frame : taken) {
            ASSERT_EQ(std::tuple(frame.type, frame.audio.sampleRate, frame.audio.channels, frame.audio.size),
                      std::tuple(AV_STREAM_TYPE_AUDIO, rate, 2, kFrame * 4));
        }
    }
}

TEST_F(AudioCapture, RoundsAndSaturatesEachChannelOnItsOwnSide) {
    Open(44100, 2);
    ASSERT_EQ(source->Start(), S_OK);
    std::vector<float> block{1.0F, -1.0F, 0.5F, 0.25F / 32768, 1.5F / 32768, 2.5F / 32768, 1e30F, -7.0F, NAN};
    block.resize(kFrame);
    block.resize(2 * kFrame, -0.25F);
    sound.Feed(kMicrophone, block);

    const auto samples = Drain();
    ASSERT_EQ(samples.size(), 2 * kFrame);
    const auto left = Sound::FirstChannel(0, 2, std::span(samples).first(18)).samples;
    EXPECT_THAT(left, ElementsAre(32767, -32768, 16384, 0, 2, 2, 32767, -32768, 0));
    EXPECT_THAT(Sound::FirstChannel(0, 2, std::span(samples).subspan(1)).samples, Each(-8192));
}

TEST_F(AudioCapture, StampsExactlyFromTheFirstBlockAndKeepsTheLastMinute) {
    constexpr int64_t kFirstAt = 987'654'321'000'700;
    Open(22051);
    ASSERT_EQ(source->Start(), S_OK);
    for (int i = 0; i < 1000; ++i) FeedLevel(0, kFrame, kFirstAt + i);
    EXPECT_EQ(log.Count("dropping the oldest"), 1U);

    Drain();
    ASSERT_EQ(taken.size(), 750U);
    int64_t number = 250;
    for (const MEDIA_FRAME& frame : taken) {
        ASSERT_EQ(frame.pts, kFirstAt / 100 + number++ * 1764 * kTicksPerSecond / 22051);
        ASSERT_EQ(frame.dts, frame.pts);
        ASSERT_EQ(frame.pts + frame.duration, kFirstAt / 100 + number * 1764 * kTicksPerSecond / 22051);
    }
}

TEST_F(AudioCapture, ServesASecondRecordingWithNothingOfTheFirst) {
    Open();
    ASSERT_EQ(source->Start(), S_OK);
    FeedLevel(0.5F, kFrame * 3 / 2, 1'000'000);
    EXPECT_EQ(source->Start(), S_OK) << "which changes nothing while it runs";
    EXPECT_EQ(source->Control(CAPTURESTREAM_CONTROL_STOP_ABORT, nullptr), E_FAIL);
    FeedLevel(0.5F, kFrame * 2, 2'000'000);
    EXPECT_EQ(source->Control(CAPTURESTREAM_CONTROL_STOP_NOTICE, nullptr), S_OK);
    EXPECT_TRUE(log.Has("Info: [MAC-Audio-Volume] Control Stop Notice Input Audio Device ID: 3"));
    EXPECT_EQ(sound.Running(kMicrophone), 0U);

    for (const int64_t pts : {int64_t{10'000}, 10'000 + kFrameTicks}) {
        MEDIA_FRAME* frame = source->LockFrame();
        ASSERT_TRUE(frame) << "what was queued outlasts the stop";
        EXPECT_EQ(frame->pts, pts);
        frame->audio.data += 400;  // As a consumer does that cuts the first frame.
        source->UnlockFrame(frame);
    }

    ASSERT_EQ(source->Start(), S_OK);
    FeedLevel(0.25F, kFrame, 9'000'000'000);
    EXPECT_THAT(Drain(), Each(8192));
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].pts, 90'000'000);
}

TEST_F(AudioCapture, AVolumeOnlyEverMutes) {
    Open();
    ASSERT_EQ(source->Start(), S_OK);
    for (const auto& [volume, sample] : {std::pair{0.0F, 0}, {0.3F, 16384}, {-1e-6F, 0}, {2e-6F, 16384}}) {
        FeedLevel(0.5F, kFrame);
        source->SetVolume(volume);
        EXPECT_EQ(Drain(), std::vector<int16_t>(2 * kFrame, sample)) << volume;
    }
    EXPECT_EQ(log.Count("Info: [MAC-Audio] SetVolume Close Audio Device ID: 3"), 2U);
}

TEST_F(AudioCapture, ReducesNoiseInTheModeAndAtTheLevelChosenBeforeTheStart) {
    Sound noise{48000, std::vector<int16_t>(48000)};
    std::ranges::generate(noise.samples, [random = std::mt19937()]() mutable { return random() % 2001 - 1000; });
    const auto peakOf = [&](const Sound& input) {
        EXPECT_EQ(source->Start(), S_OK);
        EXPECT_EQ(source->SetNoiseMode(0), E_FAIL);
        Feed(input);
        source->Control(CAPTURESTREAM_CONTROL_STOP, nullptr);
        return Sound::FirstChannel(44100, 2, Drain()).Peak();
    };

    Open(48000);
    EXPECT_EQ(source->SetZrModeLevel(1), E_FAIL);
    EXPECT_TRUE(log.Has("Error: [MAC-Audio] SetZrModeLevel Failed m_pAudioNoise Is NULL Device ID: 3"));
    source->SetNoiseMode(1);
    EXPECT_LT(peakOf(noise), noise.Peak() / 3);
    EXPECT_EQ(source->SetSpeexModeLevel(-40), S_OK);
    EXPECT_GT(peakOf(noise), noise.Peak() / 2);
    EXPECT_EQ(peakOf(Sound::Tone(48000, 440, 0, 0.1)), 0) << "the reducer's delay holds nothing from before";

    source->SetNoiseMode(4);
    EXPECT_EQ(source->SetSpeexModeLevel(1), E_FAIL);
}

TEST_F(AudioCapture, NoiseReductionKeepsAClickAtItsTime) {
    constexpr int64_t kFirstAt = 5'000'000'000;
    constexpr double kClickAt = 0.5;  // Seconds after the first block.
    for (const int deviceRate : {44100, 48000}) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << deviceRate << " Hz in mode " << mode);
            Open(deviceRate);
            source->SetNoiseMode(mode);
            ASSERT_EQ(source->Start(), S_OK);
            std::vector<float> clicked(deviceRate);
            clicked[static_cast<size_t>(kClickAt * deviceRate)] = 0.9F;
            sound.Feed(kMicrophone, clicked, kFirstAt);
            source->Control(CAPTURESTREAM_CONTROL_STOP, nullptr);

            const auto samples = Drain();
            const auto loudest = std::ranges::max_element(samples, {}, [](int16_t sample) { return std::abs(sample); });
            ASSERT_GT(std::abs(*loudest), 1000);
            const auto pair = (loudest - samples.begin()) / 2;
            const MEDIA_FRAME& frame = taken.at(pair / kFrame);
            const int64_t heardAt = frame.pts + SamplesToTicks(pair % kFrame, frame.audio.sampleRate);
            EXPECT_NEAR(heardAt, kFirstAt / 100 + kClickAt * kTicksPerSecond, SamplesToTicks(1, 44100));
        }
    }
}

TEST_F(AudioCapture, TheRecorderRunsAtTheRateOfTheRealOutput) {
    source = MakeComponent<CMACAudioCapture>(AUDIO_DEVICE_OUTPUT, L"System Audio Recorder");
    ASSERT_EQ(source->Init(), S_OK);
    EXPECT_EQ(source->Init(), S_OK);
    const StreamInfo info = Describe(*source).value();
    EXPECT_EQ(std::tuple(info.type, info.fourcc, info.sampleRate, info.channels, info.bitsPerSample, info.deviceType),
              std::tuple(AV_STREAM_TYPE_AUDIO, FourCC("PCM "), 48000, 2, 16, AUDIO_DEVICE_OUTPUT));
    EXPECT_EQ(RecordTypeOf(source->Identity()), RECORD_TYPE_SYSTEM_AUDIO);
    for (const char* line : {"Info: [MAC-Audio] Select Device:System Audio Recorder, ID: 1",
                             "Info 2021-11-08: [MAC-Audio] Init Output Audio Device ID: 1",
                             "Info: [MAC-Audio] Init Channels:2, ChannelsPerFrame:2, SampleRate:48000, Device ID: 1",
                             "Info: [MAC-Audio] Init Output Audio OK Device ID: 1",
                             "Warn: [MAC-Audio] Init Already Initialized Device ID: 1"}) {
        EXPECT_EQ(log.Count(line), 1U) << line;
    }

    sound.onStart = nullptr;
    EXPECT_EQ(source->Start(), S_OK) << "though the device never delivers";
}

TEST_F(AudioCapture, SaysWhyItCannotRunAndMayBeTriedAgain) {
    using enum Platform::SoundFailure;
    source = MakeComponent<CMACAudioCapture>(AUDIO_DEVICE_INPUT, L"Microphone");
    for (const auto& [failure, step] : {std::pair{kNoServer, "AudioComponentInstanceNew"},
                                        {kNoDevice, "AudioUnitSetProperty CurrentDevice Global"},
                                        {kBadFormat, "AudioUnitSetProperty StreamFormat Output"},
                                        {kRefused, "AudioUnitInitialize"}}) {
        sound.openFailure = failure;
        EXPECT_EQ(source->Init(), E_FAIL);
        EXPECT_TRUE(log.Has(std::string("Error: [MAC-Audio] Init ") + step + " Failed Device ID: 3")) << step;
    }
    EXPECT_EQ(log.Count("Error: [MAC-Audio] Init configureAudioUnit Failed Device ID: 3"), 4U);
    EXPECT_EQ(source->Start(), E_FAIL);

    sound.openFailure.reset();
    {
        const MissingClock missing;
        EXPECT_EQ(source->Init(), E_FAIL);
        EXPECT_TRUE(log.Has("Error: [MAC-Audio] Init Failed g_IsInitBaseOk Is FALSE Device ID: 3"));
    }
    ASSERT_EQ(source->Init(), S_OK);
    sound.streamsStart = false;
    EXPECT_EQ(source->Start(), E_FAIL);
    EXPECT_EQ(log.Count("Error: [MAC-Audio] Start AudioOutputUnitStart Failed Device ID: 3"), 2U);
    sound.streamsStart = true;
    EXPECT_EQ(source->Start(), S_OK);
    EXPECT_EQ(sound.Running(kMicrophone), 1U);

    EXPECT_EQ(source->LockFrame(nullptr), E_FAIL);
    EXPECT_EQ(source->GetStreamInfo(nullptr), E_FAIL);
    EXPECT_EQ(source->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), E_FAIL);
    EXPECT_EQ(MakeComponent<CMACAudioCapture>(AUDIO_DEVICE_INPUT, nullptr)->Init(), E_FAIL);
}

TEST_F(AudioCapture, GivesSilenceWhereNoResamplerCanBeMade) {
    Open(2'000'000'001);
    source->SetNoiseMode(0);
    ASSERT_EQ(source->Start(), S_OK);
    EXPECT_TRUE(log.Has("Error: [MAC-Audio] SetOutputSampleRate AvResample Alloc Context Failed Device ID: 3"));
    const std::vector<float> block(1'000'000, 0.5F);
    for (int i = 0; i < 81; ++i) sound.Feed(kMicrophone, block);
    EXPECT_EQ(Drain(), std::vector<int16_t>(2 * kFrame));
}

}  // namespace
