#include "Tests/CaptureEngineEx/EngineFixture.h"

namespace {

/// At 25 pictures a second, so that they are 40 ms apart.
class VideoFilter : public testing::Test {
protected:
    void Start(uint32_t codec = FourCC("C264")) {
        ASSERT_EQ(recorder.Add(source, VideoSetting(codec, 25)), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
    }
    void TearDown() override { StopOn(clock, recorder); }

    ManualClock clock;
    ScriptedEncoder encoder{FourCC("C264"), FourCC("VTHW"), FourCC("else")};
    ComPtr<ScriptedStream> source = StillSource();
    TrackRecorder recorder;
};

TEST_F(VideoFilter, DeadlinesStampThePicturesUntilAStallOfOver100Ms) {
    Start();
    clock.Run(40 * kMs);
    clock.Advance(180 * kMs);  // 100 ms behind the deadline after the one that is due.
    clock.WaitForSleepers();
    clock.Advance(161 * kMs);  // 101 ms.
    clock.Run(55 * kMs);

    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80, 120, 160, 200, 240, 381, 421));
    for (const auto& packet : recorder.Track().Packets()) {
        EXPECT_EQ(packet.duration, packet.bytes[0] == 8 ? 15 * kTicksPerMillisecond : 0);
    }
}

TEST_F(VideoFilter, AMissingPictureCostsTwoIntervalsAndTheFirstIsAlwaysAtZero) {
    source->onLock = [this] { source->lockResult = source->locks == 0 || source->locks == 3 ? E_FAIL : S_OK; };
    Start();
    clock.Run(240 * kMs);
    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 120, 240));
}

TEST_F(VideoFilter, APauseLeavesNoGapAndAStopInOneEndsWhereItBegan) {
    Start();
    clock.Run(50 * kMs);
    for (const int64_t length : {3000 * kMs, 5 * kMs}) {
        recorder->Resume();
        recorder->Pause();
        clock.Advance(length);
        recorder->Pause();
        recorder->Resume();
        clock.Run(40 * kMs);
    }
    recorder->Pause();
    clock.Advance(9000 * kMs);

    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80, 120));
    EXPECT_EQ(recorder.Track().Packets().back().duration, 10 * kTicksPerMillisecond);
}

TEST_F(VideoFilter, TheRecordTimeComesAboutOnceASecond) {
    Start();
    clock.Run(2100 * kMs);
    ASSERT_TRUE(recorder.WaitForRecorded(2000));
    EXPECT_THAT(recorder.RecordTimes(), ElementsAre(0, 1040, 2080));
}

TEST_F(VideoFilter, AnUnknownEncoderGetsOnlyPicturesOfItsOwnSize) {
    const auto show = [&](int width, uint8_t luma) {
        auto picture = OwnedFrame::Yuv420(width, kHeight);
        picture.planes[0][0] = luma;
        picture.layoutTag = kLayoutInPlace;
        source->Queue(std::move(picture));
    };
    show(kWidth / 2, 101);
    show(kWidth, 102);
    show(kWidth * 2, 103);
    Start(FourCC("else"));
    clock.Run(80 * kMs);
    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(encoder.firstLumas, ElementsAre(16, 102, 102));
}

TEST(VideoDrain, EveryHeldPacketIsWrittenWithItsOwnTime) {
    const struct {
        uint32_t codec;
        int fruitlessPolls, markers, nulls;
    } cases[] = {
        {FourCC("C264"), 0, 4, 0},
        {FourCC("N264"), 0, 0, 4},
        {FourCC("VT64"), 5, 9, 0},
        {FourCC("CVTB"), 5, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        ManualClock clock;
        ScriptedEncoder encoder{FourCC("C264"), FourCC("N264"), FourCC("VT64"), FourCC("VTHW"), FourCC("else")};
        encoder.holdsBack = 3;
        encoder.fruitlessPolls = c.fruitlessPolls;
        TrackRecorder recorder;
        const auto source = StillSource(c.codec == FourCC("VT64") ? FourCC("YUV2") : FourCC("YV12"));
        ASSERT_EQ(recorder.Add(source, VideoSetting(c.codec, 25)), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        clock.Run(80 * kMs);
        ASSERT_EQ(StopOn(clock, recorder), S_OK);

        EXPECT_EQ(recorder.Track().setting.param.fourcc, c.codec);
        EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80));
        EXPECT_TRUE(recorder.Track().extradata.HasParameterSets()) << "they became known in the drain";
        EXPECT_EQ(encoder.drainMarkers, c.markers);
        EXPECT_EQ(encoder.nullInputs, c.nulls);
        EXPECT_EQ(encoder.closes, 1);
    }
}

// A plug-in for a codec of its own may read every input: only the codecs that are known to take one get a null.
TEST_F(VideoFilter, ACodecThatNoRowNamesIsNotDrainedWithNullPictures) {
    encoder.readsEveryInput = true;
    Start(FourCC("else"));
    clock.Run(80 * kMs);
    clock.Advance(15 * kMs);
    ASSERT_EQ(StopOn(clock, recorder), S_OK);

    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80));
    EXPECT_EQ(recorder.Track().Packets().back().duration, 15 * kTicksPerMillisecond);
    EXPECT_EQ(encoder.nullInputs + encoder.drainMarkers, 0);
    EXPECT_EQ(encoder.closes, 1);
}

TEST_F(VideoFilter, AnEncoderThatNeverYieldsIsGivenUp) {
    source = StillSource(FourCC("YUV2"));
    encoder.holdsBack = 2;
    encoder.fruitlessPolls = INT32_MAX;
    Start(FourCC("VTHW"));
    clock.Run(80 * kMs);
    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0));
    EXPECT_EQ(encoder.inputs.at(0).planes[1], nullptr) << "the source's packed picture, unconverted";
}

TEST_F(VideoFilter, PushedPicturesAreStampedOnArrivalAndLeadTheMouse) {
    const auto screen = MakeComponent<ScreenSource>();
    const auto mouse = DataSource(FourCC("mice"));
    encoder.holdsBack = 1;
    ASSERT_EQ(recorder.Add(mouse), S_OK);
    ASSERT_EQ(recorder.Add(screen, VideoSetting(FourCC("VTHW"))), S_OK);
    EXPECT_EQ(screen->info.fourcc, FourCC("YUV2"));
    EXPECT_EQ(screen->Push(), E_FAIL) << "not started";

    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(0));
    Deliver(*mouse, MouseBytes(1));
    const auto pushAfter = [&](int ms) {
        clock.Advance(ms * kMs);
        EXPECT_EQ(screen->Push(), S_OK);
    };
    pushAfter(10);
    recorder->Pause();
    pushAfter(500);
    recorder->Resume();
    pushAfter(1000);
    pushAfter(1);
    ASSERT_TRUE(recorder.WaitForRecorded(1));
    EXPECT_EQ(recorder.Snapshot(screen, recorder.Beside("a.png")), S_OK);
    clock.Advance(7 * kMs);

    auto handler = screen->handler;
    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    EXPECT_THAT(recorder.Track(0).Times(), ElementsAre(10, 1010, 1011));
    EXPECT_THAT(recorder.Track(1).Times(), ElementsAre(10, 1010, 1011));
    EXPECT_EQ(recorder.Track(1).Packets().back().duration, 7 * kTicksPerMillisecond);
    EXPECT_THAT(recorder.RecordTimes(), ElementsAre(0, 1011));
    EXPECT_THAT(recorder.SnapshotResults(), ElementsAre(Recorder::Message{CAPTURE_MESSAGE_SNAPSHOT_FAILED, 0}));
    EXPECT_EQ(screen->locks, 0);
    EXPECT_EQ(encoder.inputs.at(0).pixelBuffer, nullptr);
    EXPECT_NE(encoder.inputs.at(0).encoderPixelBuffer, nullptr);

    EXPECT_FALSE(screen->handler) << "the source can be pulled again, and holds no filter";
    screen->handler = std::move(handler);
    EXPECT_EQ(screen->Push(), E_FAIL) << "closed";
    screen->handler.Reset();
    EXPECT_EQ(encoder.closes, 1);
}

TEST_F(VideoFilter, WhileTheDiskIsBehindPicturesAreLeftOutBeforeTheEncoder) {
    Start();
    clock.Run(80 * kMs);
    recorder.Track().hasRoom = false;
    clock.Run(120 * kMs);
    recorder.Track().hasRoom = true;
    clock.Run(80 * kMs);
    ASSERT_EQ(StopOn(clock, recorder), S_OK);

    EXPECT_THAT(recorder.Track().Times(), ElementsAre(0, 40, 80, 240, 280));
    EXPECT_EQ(encoder.inputs.size(), 5U) << "nothing that the encoder made was lost";
    ASSERT_TRUE(WaitUntil([&] { return recorder.SnapshotResults().size() == 2; }));
    EXPECT_THAT(recorder.SnapshotResults(), ElementsAre(Recorder::Message{CAPTURE_MESSAGE_DISK_BEHIND, 1},
                                                        Recorder::Message{CAPTURE_MESSAGE_DISK_BEHIND, 0}));
}

/// One recording at 25 pictures a second through a scripted encoder, which the test scripts first.
struct EncoderTake {
    void Record(int64_t ms) {
        ASSERT_EQ(recorder.Add(StillSource(), VideoSetting(FourCC("C264"), 25)), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        clock.Run(ms * kMs);
        ASSERT_EQ(StopOn(clock, recorder), S_OK);
    }

    ManualClock clock;
    ScriptedEncoder encoder{FourCC("C264")};
    TrackRecorder recorder;
};

// The third call fails: for good, or only for its picture.
TEST(VideoEncoderFailure, AFailedEncoderIsCalledNoMoreAndItsTrackEndsWithWhatItGave) {
    const struct {
        HRESULT failure;
        int calls;
        std::vector<double> times;
        const char* line;
    } cases[] = {
        {E_FAIL, 3, {0, 40}, "encoder failed (0x80000008), and is called no more"},
        {E_TRY_AGAIN, 6, {0, 40, 120, 160}, "encoder failed (0x8000000a); it is asked again with the next frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EncoderTake take;
        take.encoder.failsAt = 2;
        take.encoder.failure = c.failure;
        const LogWatch log;
        take.Record(170);

        EXPECT_EQ(take.encoder.calls, c.calls) << "five pictures, and one drain call for an encoder that works";
        EXPECT_EQ(take.recorder.Track().Times(), c.times);
        EXPECT_EQ(take.recorder.Track().Packets().back().duration, (170 - c.times.back()) * kTicksPerMillisecond);
        EXPECT_EQ(log.Count(c.line), 1U) << log.Text();
    }
}

TEST(VideoEncoderFailure, PacketsThatLieAreRefusedAndLoggedOnceForTheirStream) {
    const struct {
        void (*lie)(MEDIA_FRAME&);
        const char* line;
    } cases[] = {
        {[](MEDIA_FRAME& packet) { packet.size = packet.capacity + 100'000; }, "larger than its buffer"},
        {[](MEDIA_FRAME& packet) { packet.size = -1; }, "larger than its buffer"},
        {[](MEDIA_FRAME& packet) { packet.data = nullptr; }, "without data"},
        {[](MEDIA_FRAME& packet) { packet.size = 0; }, "an empty packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EncoderTake take;
        take.encoder.lie = [&](MEDIA_FRAME& packet, int index) {
            if (index % 2 == 1) c.lie(packet);
        };
        const LogWatch log;
        take.Record(170);

        const ScriptedTrack& track = take.recorder.Track();
        EXPECT_THAT(track.Times(), ElementsAre(0, 80, 160)) << "each kept packet has its own picture's time";
        for (const auto& packet : track.Packets()) EXPECT_EQ(packet.bytes.size(), 1U);
        EXPECT_EQ(log.Count(c.line), 1U) << log.Text();
    }
}

TEST(VideoEncoderFailure, AnEncoderThatThrowsIsCalledNoMore) {
    EncoderTake take;
    take.encoder.onEncode = [&](const MEDIA_FRAME*) {
        if (take.encoder.calls == 1) throw std::runtime_error("scripted");
    };
    const LogWatch log;
    take.Record(170);
    EXPECT_EQ(take.encoder.calls, 1) << "the call that threw is not counted";
    EXPECT_THAT(take.recorder.Track().Times(), ElementsAre(0));
    EXPECT_TRUE(log.Has("Error: exception in fnEncode: scripted")) << log.Text();
}

TEST(VideoEncoderFailure, ParameterSetsLargerThanAnyCodecsAreNotCopied) {
    EncoderTake take;
    take.encoder.claimedSetBytes = 1 << 30;
    take.Record(80);
    EXPECT_EQ(take.recorder.Track().Times().size(), 3U);
    EXPECT_EQ(take.recorder.Track().extradata.kind, EXTRADATA_NONE);
}

TEST(VideoEncoderFailure, AnEntryWithoutFnEncodeIsNotOpened) {
    ScriptedEncoder encoder{FourCC("C264")};
    encoder.RemoveEncode();
    const LogWatch log;
    TrackRecorder recorder;
    ASSERT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK);
    recorder->Start();
    EXPECT_TRUE(encoder.inits.empty());
    EXPECT_TRUE(log.Has("the \"C264\" entry lacks fnEncode")) << log.Text();
}

TEST(VideoEncoderFailure, AStopFromWithinFnEncodeIsRefusedAndTheRecordingGoesOn) {
    EncoderTake take;
    HRESULT stopped = S_OK;
    take.encoder.onEncode = [&](const MEDIA_FRAME*) {
        if (take.encoder.calls == 2) stopped = take.recorder->Stop();
    };
    const LogWatch log;
    take.Record(170);
    EXPECT_EQ(stopped, E_FAIL) << "it would end the thread that it runs on, and free the picture that it reads";
    EXPECT_THAT(take.recorder.Track().Times(), ElementsAre(0, 40, 80, 120, 160));
    EXPECT_TRUE(log.Has("[CCaptureEngineEx] Error: Stop is refused to a plug-in that the recording is calling"));
}

}  // namespace
