/*
 * Covers streams that carry records instead of pictures or sound, and the cursor filter that ties
 * mouse records to the pictures of the screen. Most tests let a TrackRecorder run on scripted
 * sources and then read the stamps and bytes of its tracks. The timed ones use a ManualClock and
 * deliver a record only after moving it, so the expected stamps are exact. The last three work on
 * the CCursorCapture filter directly and check that a lent picture goes back once, to the stream
 * that lent it, also while several threads call the filter.
 */
#include "Tests/CaptureEngineEx/EngineFixture.h"

#include "ScreenCapture/CaptureEngineEx/CCursorCapture.h"
#include "ScreenCapture/CaptureEngineEx/Timeline.h"

namespace {

TEST(DataFilter, RecordsAreStampedWithTheRecordedTimeAndLeftOutOfAPause) {
    ManualClock clock;
    TrackRecorder recorder;
    const auto keys = DataSource(FourCC("keyb"), RECORD_TYPE_KEYBOARD);
    // A null setting is enough for a data stream; a video source is refused without one.
    ASSERT_EQ(recorder->AddCaptureStream(keys->Identity(), nullptr), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    const auto deliverAfter = [&](int ms) {
        clock.Advance(ms * kMs);
        Deliver(*keys, {1, 2, 3});
    };
    deliverAfter(2500);
    recorder->Pause();
    // The record at 99 ms into the pause is kept and stamped 2500, the moment of the pause. The
    // one at 100 ms is left out.
    deliverAfter(99);
    deliverAfter(1);
    // These ten seconds lie inside the pause and add nothing to the recorded time, so the record
    // 10 ms after Resume is stamped 2510.
    clock.Advance(10'000 * kMs);
    recorder->Resume();
    deliverAfter(10);
    keys->onControl = [source = keys.Get()](int code, void*) {
        // Queues 200 records while the source is being told to stop. They have to reach the track
        // as well, so the engine must go on reading after that control.
        for (uint8_t key = 0; code == CAPTURESTREAM_CONTROL_STOP && key < 200; ++key) {
            source->Queue(OwnedFrame::Payload(AV_STREAM_TYPE_DATA, Bytes{key}));
        }
    };

    ASSERT_EQ(recorder->Stop(), S_OK);
    // The recorded time stands still in a pause, so a record from its first moments does not come after the next one.
    std::vector<double> times{2500, 2500};
    // Two records at 2500, one after Resume and the 200 from the stop make 203; the added ones are
    // all filled with 2510.
    times.resize(203, 2510);  // With those that the source still held at the stop.
    EXPECT_EQ(recorder.Track().Times(), times);
    EXPECT_THAT(recorder.Track().Packets()[0].bytes, ElementsAre(1, 2, 3));
    EXPECT_EQ(recorder.Track().setting.param.fourcc, FourCC("keyb"));
    EXPECT_EQ(recorder.Track().extradata.recordType, RECORD_TYPE_KEYBOARD);
}

// Both kinds of data stream are tried, with a failing and a healthy source side by side. The
// failure of one must neither hold up the other nor make Stop fail.
TEST(DataFilter, AStreamThatFailsIsNotAskedAgain) {
    for (const uint32_t fourcc : {FourCC("mark"), FourCC("mice")}) {
        TrackRecorder recorder;
        const auto failing = DataSource(fourcc);
        const auto healthy = DataSource(fourcc);
        failing->lockResult = E_FAIL;
        for (const auto& source : {failing, healthy}) ASSERT_EQ(recorder.Add(source), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        // Twenty locks of the healthy source give the failing one ample time to be asked again, so
        // its count of 1 means that it was dropped.
        ASSERT_TRUE(WaitUntil([&] { return failing->locks > 0 && healthy->locks > 20; }));
        EXPECT_EQ(recorder->Stop(), S_OK);
        EXPECT_EQ(failing->locks, 1);
    }
}

TEST(CursorFilter, WritesTheLatestRecordWithEachPictureOfTheScreen) {
    ManualClock clock;
    TrackRecorder recorder;
    const auto mouse = DataSource(FourCC("mice"));
    const auto screen = StillSource();
    ASSERT_EQ(recorder.Add(mouse), S_OK);
    // At 25 pictures a second the screen is recorded every 40 ms, which gives the stamps 0, 40 and
    // 80 below.
    ASSERT_EQ(recorder.Add(screen, VideoSetting(FourCC("C264"), 25)), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    // The picture at 0 has to be taken before the first mouse record arrives, which is why the
    // mouse track begins only at 40.
    clock.WaitForSleepers();
    Deliver(*mouse, MouseBytes(1, 9));
    Deliver(*mouse, MouseBytes(2));
    clock.Run(80 * kMs);

    ASSERT_EQ(StopOn(clock, recorder), S_OK);
    ASSERT_THAT(recorder.Track(0).Times(), ElementsAre(40, 80));
    // The position comes from the newer record, but event 9 from the older one is carried over, or
    // a click between two pictures would be lost. It is written once: the record at 80 has no
    // event.
    EXPECT_EQ(recorder.Track(0).Packets()[0].bytes, MouseBytes(2, 9));
    EXPECT_EQ(recorder.Track(0).Packets()[1].bytes, MouseBytes(2));
    EXPECT_THAT(recorder.Track(1).Times(), ElementsAre(0, 40, 80));
    EXPECT_THAT(mouse->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_STOP));
    EXPECT_THAT(screen->Controls(), Contains(CAPTURESTREAM_CONTROL_STOP_NOTICE));
    EXPECT_EQ(screen->Controls().back(), CAPTURESTREAM_CONTROL_STOP);
}

TEST(CursorFilter, APictureLentGoesBackToTheStreamThatLentItWhateverCameSince) {
    const auto filter = MakeComponent<CCursorCapture>(std::make_shared<Timeline>());
    auto first = StillSource();
    ASSERT_EQ(filter->SetInputStream(first->Ex()), S_OK);
    MEDIA_FRAME* picture = nullptr;
    ASSERT_EQ(filter->LockFrame(&picture), S_OK);
    ASSERT_TRUE(picture);
    const int64_t pts = picture->pts;
    const auto next = StillSource();
    ASSERT_EQ(filter->SetInputStream(next->Ex()), S_OK);
    // From here on only the filter keeps the first stream alive. It has to do so until the picture
    // is given back, because the picture belongs to that stream.
    first.Reset();  // The filter's reference is the last.
    EXPECT_EQ(picture->pts, pts) << "the picture lives while it is lent";
    EXPECT_EQ(filter->UnlockFrame(picture), S_OK);
    EXPECT_TRUE(LockedFrame(*filter)) << "the next comes from the new stream";
}

TEST(CursorFilter, AnUnlockFrameThatGivesBackNoLentPictureReachesNoStream) {
    const auto filter = MakeComponent<CCursorCapture>(std::make_shared<Timeline>());
    const auto screen = StillSource();
    ASSERT_EQ(filter->SetInputStream(screen->Ex()), S_OK);
    MEDIA_FRAME* picture = nullptr;
    ASSERT_EQ(filter->LockFrame(&picture), S_OK);
    ASSERT_EQ(filter->UnlockFrame(picture), S_OK);
    // The filter answers this itself, since the stream has nothing more to take back.
    EXPECT_EQ(filter->UnlockFrame(picture), E_FAIL) << "given back twice";
    EXPECT_EQ(filter->UnlockFrame(nullptr), E_FAIL) << "never lent";
    EXPECT_TRUE(LockedFrame(*filter)) << "the stream lends again";
}

TEST(CursorFilter, HostThreadsMeetingOnOneFilterBreakNothing) {
    constexpr int kCalls = 300;
    const auto filter = MakeComponent<CCursorCapture>(std::make_shared<Timeline>());
    const ComPtr<ScriptedStream> screens[] = {StillSource(), StillSource()};
    const ComPtr<ScriptedStream> mice[] = {DataSource(FourCC("mice")), DataSource(FourCC("mice"))};
    ASSERT_EQ(filter->SetInputStream(screens[0]->Ex()), S_OK);
    const auto repeated = [&](std::function<void(int)> call) -> std::function<void()> {
        // The call is copied, because the parameter is gone once this returns; the rest outlives
        // the threads and is used by reference.
        return [&, call] {
            for (int i = 0; i < kCalls; ++i) call(i);
        };
    };
    // Screens and mice both enter through SetInputStream, each from its own thread, while one
    // thread locks pictures and another pushes, describes and controls. No order is promised; what
    // counts is that each change of input succeeds and that Close still works at the end.
    RunTogether({
        repeated([&](int) { const LockedFrame frame(*filter); }),
        repeated([&](int i) { EXPECT_EQ(filter->SetInputStream(screens[i % 2]->Ex()), S_OK); }),
        repeated([&](int i) { EXPECT_EQ(filter->SetInputStream(mice[i % 2]->Ex()), S_OK); }),
        repeated([&](int i) {
            MEDIA_FRAME pushed{.pts = i};
            filter->PushFrame(&pushed);
            EXPECT_TRUE(Describe(*filter));
            filter->Control(CAPTURESTREAM_CONTROL_STOP_NOTICE, nullptr);
        }),
    });
    EXPECT_EQ(filter->Close(), S_OK);
}

}  // namespace
