#include "Tests/CaptureEngineEx/EngineFixture.h"

namespace {

class SoundFilter : public testing::Test {
protected:
    void Start(uint32_t codec) {
        ASSERT_EQ(recorder.Add(source, AudioSetting(codec)), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
    }
    /// Queues 40 ms from `ms` after the start on. Each sample says in which millisecond it was captured, from 1000.
    void Queue(int ms) {
        constexpr int kSamples = 320;
        std::vector<int16_t> samples;
        samples.reserve(kSamples);
        for (int i = 0; i < kSamples; ++i) samples.push_back(static_cast<int16_t>(1000 + ms + i / 8));
        source->QueueSound(samples, ToTicks(ManualClock::kStart + ms * kMs));
    }
    /// One raw sample of each millisecond written.
    std::vector<int> Written() const {
        std::vector<int> values;
        for (const auto& [pts, duration, bytes] : recorder.Track().Packets()) {
            EXPECT_EQ(pts, std::ssize(values) * kTicksPerMillisecond);
            for (size_t i = 0; i < bytes.size(); i += 16) values.push_back(bytes[i] | bytes[i + 1] << 8);
        }
        return values;
    }

    ManualClock clock;
    ScriptedEncoder encoder{FourCC("AAC ")};
    ComPtr<ScriptedStream> source = SoundSource();
    TrackRecorder recorder;
};

TEST_F(SoundFilter, BeginsAtTheStartAndKeepsTheTailThatSourceAndEncoderHold) {
    encoder.holdsBack = 1;
    source->onControl = [this](int code, void*) {
        for (int ms = -65; code == CAPTURESTREAM_CONTROL_STOP && ms < 100; ms += 40) Queue(ms);
    };
    Start(FourCC("AAC "));
    ASSERT_EQ(recorder->Stop(), S_OK);

    std::vector<int64_t> times;
    for (const MEDIA_FRAME& input : encoder.inputs) times.push_back(input.pts / kTicksPerMillisecond);
    EXPECT_THAT(times, ElementsAre(0, 15, 55, 95));
    EXPECT_EQ(encoder.inputs[0].audio.size, 15 * 16);
    EXPECT_EQ(recorder.Track().Packets().size(), 4U);
    EXPECT_EQ(encoder.nullInputs, 2);  // The second finds it empty.

    const MediaEncodeParam& audio = encoder.inits.at(0).second.audio;
    EXPECT_THAT((std::array{audio.sampleRate, audio.channels, audio.audioBitrate}), ElementsAre(8000, 1, 512'000));
    EXPECT_THAT(source->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_STOP_NOTICE, CAPTURESTREAM_CONTROL_STOP));
}

TEST_F(SoundFilter, TheDrainEndsOnlyWhenTheEncoderIsEmpty) {
    encoder.holdsBack = 3;  // Handed out one at a time.
    source->onControl = [this](int code, void*) {
        for (int ms = 0; code == CAPTURESTREAM_CONTROL_STOP && ms < 200; ms += 40) Queue(ms);
    };
    Start(FourCC("AAC "));
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_EQ(recorder.Track().Packets().size(), 5U);
    EXPECT_EQ(encoder.nullInputs, 4);
}

TEST_F(SoundFilter, RawSoundStaysInItsPlaceAcrossPauses) {
    Start(FourCC("S16L"));
    // The first pause leaves a gap, and the second an overlap.
    for (const auto& [after, length] : {std::pair{100, 65}, {135, 90}}) {
        clock.Advance(after * kMs);
        recorder->Pause();
        clock.Advance(length * kMs);
        recorder->Resume();
    }
    for (int ms = 10; ms < 500; ms += 40) Queue(ms);
    ASSERT_EQ(recorder->Stop(), S_OK);

    const std::vector<int> written = Written();
    ASSERT_EQ(written.size(), 530U - 155);
    for (int ms = 0; ms < std::ssize(written); ++ms) {
        const bool isGap = ms < 10 || (ms >= 130 && ms < 145);
        const int captured = ms < 130 ? ms : ms < 265 ? ms + 65 : ms + 155;
        ASSERT_EQ(written[ms], isGap ? 0 : 1000 + captured) << ms;
    }
}

TEST_F(SoundFilter, TheRecordTimeComesFiveTimesASecond) {
    Start(FourCC("S16L"));
    for (int ms = 0; ms < 600; ms += 40) Queue(ms);
    ASSERT_TRUE(recorder.WaitForRecorded(400));
    EXPECT_THAT(recorder.RecordTimes(), ElementsAre(0, 280, 520));
}

TEST_F(SoundFilter, ASourceThatNeverRunsDryDoesNotHoldUpTheStop) {
    source->onLock = [this] { Queue(source->locks * 40); };
    Start(FourCC("S16L"));
    EXPECT_EQ(recorder->Stop(), S_OK);
}

TEST_F(SoundFilter, APacketStampedBeforeTheOneBeforeOrFarFromTheClockIsDropped) {
    encoder.lie = [](MEDIA_FRAME& packet, int index) {
        packet.pts = index * 40 * kTicksPerMillisecond;
        packet.duration = 40 * kTicksPerMillisecond;
        if (index == 2) packet.pts += 24 * 3600 * kTicksPerSecond;
        if (index == 4) packet.pts = 40 * kTicksPerMillisecond;
    };
    const LogWatch log;
    Start(FourCC("AAC "));
    for (int ms = 0; ms < 240; ms += 40) Queue(ms);
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 120, 200));
    EXPECT_EQ(log.Count("[Audio-Encoder] Error: a packet stamped"), 1U) << log.Text();
}

TEST_F(SoundFilter, APacketWhoseDurationLiesCostsNoSoundAfterIt) {
    encoder.lie = [](MEDIA_FRAME& packet, int index) {
        packet.pts = index * 40 * kTicksPerMillisecond;
        packet.duration = index == 1 ? INT32_MAX : 40 * kTicksPerMillisecond;
    };
    const LogWatch log;
    Start(FourCC("AAC "));
    for (int ms = 0; ms < 240; ms += 40) Queue(ms);
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80, 120, 160, 200)) << log.Text();
    EXPECT_LE(recorder.Track().Packets().at(1).duration, kTicksPerSecond) << "a list would be spread over it";
}

TEST_F(SoundFilter, ASlowEncoderHoldsTheStopForAFewSecondsAtMost) {
    encoder.holdsBack = 5;
    encoder.onEncode = [this](const MEDIA_FRAME* input) {
        if (!input) clock.Advance(2000 * kMs);
    };
    source->onControl = [this](int code, void*) {
        for (int ms = 0; code == CAPTURESTREAM_CONTROL_STOP && ms < 200; ms += 40) Queue(ms);
    };
    const LogWatch log;
    Start(FourCC("AAC "));
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_EQ(encoder.nullInputs, 2) << "the second call ended 4 s after the stop began";
    EXPECT_EQ(recorder.Track().Packets().size(), 2U);
    EXPECT_EQ(log.Count("the drain is cut short, and the \"AAC \" track ends with what it has"), 1U) << log.Text();
}

}  // namespace
