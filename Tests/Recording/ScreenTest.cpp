// A real desktop, recorded through the public interfaces.

#include <gtest/gtest.h>

#include "Tests/Support/Log.h"
#include "Tests/Support/Recorder.h"
#include "Tests/Support/XServer.h"

namespace {

// Crop counts from the corner of its display, and an empty one takes the whole display. Width and
// height are what the recording should have after crop and scale: 40 to 279 is 240 points, which
// at 0.5 gives 120.
struct Scene {
    const char* name;
    tagRECT crop;
    float scale;
    int display;
    int width;
    int height;
};

// Splits the screen of 640 into displays of 360 and 280. As the widths differ, recording the wrong
// display whole also fails the check of the size.
constexpr int kSecondDisplayLeft = 360;

const Scene kScenes[] = {
    {"Whole", {}, 1, 0, 360, 240},
    {"Cropped", {50, 30, 289, 189}, 1, 0, 240, 160},
    {"Halved", {}, 0.5F, 0, 180, 120},
    {"OfAnOddSize", {33, 21, 233, 171}, 1, 0, 201, 151},
    {"OnTheSecondDisplay", {}, 1, 1, 280, 240},
    {"CroppedAndHalvedOnTheSecondDisplay", {40, 40, 279, 199}, 0.5F, 1, 120, 80},
};

ComPtr<ICaptureStream> NewDesktop() {
    return ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0));
}

ComPtr<ICaptureVideoAnimation> NewDesktopWithCursor() {
    auto filter =
        Query<ICaptureVideoAnimation>(ComPtr<IUnknown>::Adopt(CCursorAnimation_CreateInstance(nullptr, nullptr)));
    filter->SetInputStream(NewDesktop().Get());
    return filter;
}

// Each scene gets the same patches, cursor and split screen, and only crop, scale and display
// vary. The pointer is placed relative to the recorded view, so the tests can name one position
// for all scenes.
class ScreenRecording : public testing::TestWithParam<Scene> {
protected:
    ScreenRecording() {
        server.DrawPatches();
        server.SplitDisplay(kSecondDisplayLeft);
        server.SetCursor(24, kWhite);
        server.MovePointer(view.left + 160, view.top + 80);
        setting.crop = scene.crop;
        setting.keepCrop = 1;
        setting.quality =
            CAPTURE_QUALITY_HIGHER;  // Otherwise the encoder's ringing reaches the centre of a halved patch.
        setting.scaleFactor = scene.scale;
        setting.screenId = scene.display;
    }

    /// That a square of this colour has its centre so many points from the recording's corner.
    void ExpectSquare(const RgbPicture& picture, Rgb colour, int x, int y, float side) const {
        const IppiRect found = BoundsOf(picture, colour, 40);
        SCOPED_TRACE(testing::Message() << colour << " is " << found);
        // Position and tolerance are in pixels of the recording. A cursor 160 points in is looked
        // for at 160 in a full-size scene and at 80 in a halved one.
        EXPECT_NEAR(found.x + found.width / 2.0, x * scene.scale, 2);
        EXPECT_NEAR(found.y + found.height / 2.0, y * scene.scale, 2);
        EXPECT_NEAR(found.width, side, 2);
    }

    // The members down to the view are initialised from one another, so their order matters. In
    // the last scene the display begins at 360 and the crop at 40, which puts the view's corner at
    // 400, 40 on the root window.
    const Scene& scene = GetParam();
    int screenLeft = scene.display * kSecondDisplayLeft;
    const DesktopView view{screenLeft + scene.crop.left, scene.crop.top, scene.scale};
    XServer server{640, 240};
    _CaptureStreamSetting setting = VideoSetting();
    Recorder recorder;
};

// The stream is recorded without the cursor filter, so the white cursor, though set on the server,
// must not appear.
TEST_P(ScreenRecording, HasTheColoursThatWereDrawnAndNoCursor) {
    ASSERT_EQ(recorder.Add(NewDesktop(), setting), S_OK);
    ASSERT_TRUE(recorder.Record(500));

    EXPECT_EQ(DecodeErrors(recorder.File()), "");
    const auto pictures = DecodePictures(recorder.File());
    ASSERT_FALSE(pictures.empty());
    // Looking at both ends catches a bad first picture as well as one that goes wrong later.
    for (const RgbPicture* picture : {&pictures.front(), &pictures.back()}) {
        // H.264 cannot hold an odd size.
        EXPECT_NEAR(picture->width, scene.width, scene.width % 2);
        // The tolerance is the remainder by two: 151 may come out as 150, while 160 has to match
        // exactly.
        EXPECT_NEAR(picture->height, scene.height, scene.height % 2);
        EXPECT_LE(PatchError(*picture, view), 4);
        EXPECT_EQ(BoundsOf(*picture, kWhite, 40), IppiRect{});
    }
}

TEST_P(ScreenRecording, ShowsTheCursorAndAClickWhereThePointerWas) {
    const auto filter = NewDesktopWithCursor();
    const std::wstring image = Wide(WriteSquare(recorder.Beside("click.png"), 20, kMagenta));
    ASSERT_EQ(Query<ICaptureVideoAnimationEx>(filter)->AddClickAnimationItemEx(image.c_str(), 600'000), S_OK);
    // Pointer and click are given on the root window, but pictures begin at the recorded display,
    // so the filter needs that display's left edge: 0 or 360.
    Query<ICaptureStreamControl>(filter)->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT, &screenLeft);
    ASSERT_EQ(recorder.Add(filter, setting), S_OK);
    ASSERT_EQ(filter->CursorClick(view.left + 60, view.top + 100), S_OK);
    ASSERT_TRUE(recorder.Record(500));

    const auto pictures = DecodePictures(recorder.File());
    ASSERT_FALSE(pictures.empty());
    ExpectSquare(pictures.back(), kWhite, 160, 80, 24 * scene.scale);
    // The click's image keeps its 20 pixels in a halved recording, while the cursor above shrinks
    // from 24 to 12.
    ExpectSquare(pictures.back(), kMagenta, 60, 100, 20);
}

// These names become part of the test names, so googletest needs them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(, ScreenRecording, testing::ValuesIn(kScenes),
                         [](const auto& test) { return test.param.name; });

TEST(DyingXServer, LeavesARecordingThatStopsAndPlays) {
    XServer server;
    server.DrawPatches();
    server.MovePointer(0, 0);
    Recorder recorder;
    ASSERT_EQ(recorder.Add(NewDesktopWithCursor(), VideoSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(1000));
    server.Kill();
    // Waiting for a time past the last one reported shows that the recording goes on after the
    // server has died.
    ASSERT_TRUE(recorder.WaitForRecorded(recorder.RecordTimes().back() + 1));
    EXPECT_EQ(recorder->Stop(), S_OK);

    EXPECT_EQ(DecodeErrors(recorder.File()), "");
    EXPECT_GE(std::stod(ProbeStream(recorder.File(), "v:0", "duration")), 1.0);
    EXPECT_LE(PatchError(DecodePictures(recorder.File()).back()), 4);
}

/// A recording of the desktop with a white cursor, during which something happens to the X server.
class ChangingXServer : public testing::Test {
protected:
    ChangingXServer() {
        server.DrawPatches();
        server.SetCursor(24, kWhite);
        server.MovePointer(100, 80);
    }

    /// The pictures, with the change a second into the recording and as much after it.
    std::vector<RgbPicture> Record(const std::function<void()>& change) {
        // Record returns a value, and googletest's ASSERT macros need a void function, so its
        // checks are EXPECT and a failure does not end the run.
        EXPECT_EQ(recorder.Add(NewDesktopWithCursor(), VideoSetting()), S_OK);
        EXPECT_EQ(recorder->Start(), S_OK);
        EXPECT_TRUE(recorder.WaitForRecorded(1000));
        change();
        // Counted from the newest time once the change has returned, so a change that itself takes
        // three seconds still gets its full 1500 ms afterwards.
        EXPECT_TRUE(recorder.WaitForRecorded(recorder.RecordTimes().back() + 1500));
        EXPECT_EQ(recorder->Stop(), S_OK);
        EXPECT_EQ(DecodeErrors(recorder.File()), "");
        return DecodePictures(recorder.File());
    }

    XServer server;
    LogWatch log;
    Recorder recorder;
};

// During the freeze the last picture is held, and the cursor has to stay drawn on it. The log must
// tell of both the loss and the return.
TEST_F(ChangingXServer, ThatHangsKeepsTheCursorOnTheHeldPictureAndIsHeardOfWhenItComesBack) {
    const auto pictures = Record([&] {
        server.Freeze();
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        server.Thaw();
    });
    // A lower limit, so that a recording of a few pictures cannot pass the loop below.
    ASSERT_GT(pictures.size(), 60U);
    for (size_t i = 0; i < pictures.size(); ++i) {
        // The cursor is centred on the pointer: 100 - 12 is 88 and 80 - 12 is 68, for a square of
        // 24.
        EXPECT_EQ(BoundsOf(pictures[i], kWhite, 40), (IppiRect{88, 68, 24, 24})) << "picture " << i;
    }
    EXPECT_TRUE(log.Has("[X11] Error: the X server gives no more pictures"));
    EXPECT_TRUE(log.Has("[X11] Info: the X server gives pictures again"));
}

// The new server has a cursor of another colour at another place. The last picture must still show
// the old server's patches, without that magenta cursor.
TEST_F(ChangingXServer, ThatIsReplacedLendsNoCursorToTheOldPicture) {
    const auto pictures = Record([&] {
        server.Replace();
        server.SetCursor(24, kMagenta);
        server.MovePointer(200, 150);
    });
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(BoundsOf(pictures.front(), kWhite, 40), (IppiRect{88, 68, 24, 24}));
    EXPECT_LE(PatchError(pictures.back()), 4);
    EXPECT_EQ(BoundsOf(pictures.back(), kMagenta, 40), IppiRect{});
}

/// A change of the monitors while one of them is recorded, and where the cursor is to be seen after it.
struct MonitorChange {
    const char* name;
    int display;
    void (*change)(XServer& server);
    int pointerX;  ///< On the root window, as the pointer's height.
    // In pixels of the recording; empty where no cursor may be seen.
    IppiRect cursor;
};

constexpr IppiRect kLeftDisplay{0, 0, 320, 240};
constexpr IppiRect kRightDisplay{320, 0, 320, 240};

// In the first row the recorded display moves from 320 to 280, so a pointer at 400 is 120 points
// into it and the cursor begins at 108. In the last row 400 lies on the other display, which is
// not recorded, so nothing is expected.
const MonitorChange kMonitorChanges[] = {
    {"TheRecordedDisplayMoves",
     1,
     [](XServer& server) {
         server.Arrange({kLeftDisplay, {280, 0, 320, 240}});
     },
     400,
     {108, 88, 24, 24}},
    {"TheMainDisplayChanges", 0, [](XServer& server) { server.MakeMain(1); }, 100, {88, 88, 24, 24}},
    {"TheMainDisplayChangesAndThePointerIsOnIt", 0, [](XServer& server) { server.MakeMain(1); }, 400, {}},
};

class ChangingMonitors : public testing::TestWithParam<MonitorChange> {};

TEST_P(ChangingMonitors, LeaveTheCursorUnderThePointer) {
    XServer server{640, 240};
    server.DrawPatches();
    server.Arrange({kLeftDisplay, kRightDisplay});
    server.SetCursor(24, kWhite);
    server.MovePointer(GetParam().pointerX, 100);
    const auto filter = NewDesktopWithCursor();
    // Given once, before the change, and not sent again. Were the old 320 still used after the
    // move to 280, the cursor would begin at 68 instead of 108.
    int origin = GetParam().display * kRightDisplay.x;
    Query<ICaptureStreamControl>(filter)->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT, &origin);
    _CaptureStreamSetting setting = VideoSetting();
    setting.screenId = GetParam().display;

    Recorder recorder;
    ASSERT_EQ(recorder.Add(filter, setting), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(1000));
    GetParam().change(server);
    ASSERT_TRUE(recorder.WaitForRecorded(recorder.RecordTimes().back() + 1500));
    ASSERT_EQ(recorder->Stop(), S_OK);
    const auto pictures = DecodePictures(recorder.File());
    ASSERT_FALSE(pictures.empty());
    // Only the last picture counts, as the earlier ones may date from before the change.
    EXPECT_EQ(BoundsOf(pictures.back(), kWhite, 40), GetParam().cursor);
}

INSTANTIATE_TEST_SUITE_P(, ChangingMonitors, testing::ValuesIn(kMonitorChanges),
                         [](const auto& test) { return test.param.name; });

}  // namespace
