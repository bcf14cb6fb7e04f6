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

}  // namespace
