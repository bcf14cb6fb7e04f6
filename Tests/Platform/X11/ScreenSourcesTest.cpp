// The screen sources and the cursor filter on a real server.

#include <gtest/gtest.h>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureSource/CCursorAnimation.h"
#include "ScreenCapture/CaptureSource/CQuartzCoreCapture.h"
#include "Tests/Support/Files.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/Wait.h"
#include "Tests/Support/XServer.h"

namespace {

using Stream = ComPtr<ICaptureStreamEx>;

// Neither initialised nor started, so that a caller can send its controls first.
Stream NewDesktop() {
    return Query<ICaptureStreamEx>(ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0)));
}

Stream NewScreenshots() {
    return MakeComponent<CQuartzCoreCapture>(0);
}

Stream NewDesktopWithCursor() {
    const auto filter = MakeComponent<CCursorAnimation>();
    // The pointer made here is gone after this statement, so the filter must hold a reference of
    // its own to the desktop stream.
    filter->SetInputStream(NewDesktop().Get());
    return filter;
}

/// One of each kind, running at once.
std::vector<Stream> StartAll() {
    std::vector<Stream> streams{NewDesktop(), NewScreenshots(), NewDesktopWithCursor()};
    for (const Stream& stream : streams) {
        if (stream->Init() != S_OK || stream->Start() != S_OK) throw std::runtime_error("a stream did not start");
    }
    return streams;
}

// The picture outlives the lock, which ends with this call. Without a frame it is empty, so a
// polling test just tries again.
RgbPicture Pull(const Stream& stream) {
    const LockedFrame frame(*stream);
    return frame ? ToRgb(*frame) : RgbPicture{};
}

/// Threads, descriptors and mappings of shared memory.
std::array<ptrdiff_t, 3> ResourcesOf(pid_t process) {
    const fs::path folder = "/proc/" + std::to_string(process);
    const auto entries = [&](const char* name) { return std::distance(fs::directory_iterator(folder / name), {}); };
    std::istringstream maps(RunTool({"cat", folder / "maps"}));
    ptrdiff_t shared = 0;
    // Each line of the maps is one mapping, and a true comparison adds 1.
    for (std::string line; std::getline(maps, line);) shared += line.find("memfd:screen") != std::string::npos;
    return {entries("task"), entries("fd"), shared};
}

// Compares number by number. The array's own comparison would stop at the first difference and
// call {3, 9, 0} smaller than {4, 8, 0}, hiding the second number's growth.
bool IsWithin(pid_t process, const std::array<ptrdiff_t, 3>& limits) {
    return std::ranges::equal(ResourcesOf(process), limits, std::less_equal{});
}

TEST(ScreenSources, ShowTheDesktopAsItChangesAndKeepTheirSizeWhenItShrinks) {
    XServer server;
    server.DrawPatches();
    // One of the streams draws the cursor, so the pointer is kept in the corner, away from the
    // rectangle that is looked for below.
    server.MovePointer(0, 0);
    const auto streams = StartAll();
    for (const Stream& stream : streams) EXPECT_LE(PatchError(Pull(stream)), 2);

    // Smaller than the streams' pictures and odd in both directions.
    server.Resize(101, 75);
    server.Fill(10, 10, 20, 20, kMagenta);
    for (const Stream& stream : streams) {
        RgbPicture picture;
        EXPECT_TRUE(WaitUntil([&] {
            // Keeps the picture it judged, so the size below is that of the one that matched. The
            // rectangle must be found unmoved and unscaled.
            return BoundsOf(picture = Pull(stream), kMagenta, 2) == IppiRect{10, 10, 20, 20};
        }));
        EXPECT_EQ(std::tie(picture.width, picture.height), std::tuple(320, 240));
    }
}

/// How a host records one display: of a desktop stream that delivers `fourcc`, through the cursor filter.
struct DisplayRecording {
    int index = 0;
    IppiRect onDesktop{};
    // All zeros stand for the whole display.
    tagRECT crop{};
    float scale = 1;
    uint32_t fourcc = 0;

    // The order matters: the desktop stream gets its controls before Init, and is initialised
    // before the filter takes it as input. Any step that fails by its Init throws, so a test never
    // pulls from half a chain.
    Stream Start() const {
        const Stream desktop = NewDesktop();
        // Controls take pointers to values that may be changed, which the fields of a const object
        // are not, hence the copies.
        int screen = index;
        tagRECT area = crop;
        float factor = scale;
        uint32_t format = fourcc;
        SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_SCREEN_ID, &screen);
        SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_CROP, &area);
        SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR, &factor);
        SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_COLOR, &format);
        if (desktop->Init() != S_OK) throw std::runtime_error("the desktop stream did not start");

        const auto filter = MakeComponent<CCursorAnimation>();
        filter->SetInputStream(desktop.Get());
        int left = onDesktop.x;
        int top = onDesktop.y;
        // The filter must know the crop and the display's corner to turn a pointer position on the
        // desktop into one in the picture.
        filter->Control(CAPTURESTREAM_CONTROL_SET_CROP, &area);
        filter->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT, &left);
        filter->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP, &top);
        if (filter->Init() != S_OK) throw std::runtime_error("the cursor filter did not start");
        return filter;
    }

    // Cuts off the fraction: 13 points at a scale of 0.5 are 6 pixels.
    int ToPixels(int points) const { return static_cast<int>(static_cast<float>(points) * scale); }
    /// Where the cursor lies in the pictures when the pointer is at a point of the desktop. It is scaled as they are.
    IppiRect CursorAt(int x, int y, int side) const {
        // The hot spot is in the middle. At a scale of 0.5, a cursor of side 8 at column 113
        // starts at (113 - 4) / 2, cut to 54, and is 4 wide.
        return Placed(ToPixels(x - side / 2), ToPixels(y - side / 2), ToPixels(side));
    }
    /// Where the image of a click there is drawn, at its own size.
    IppiRect ClickAt(int x, int y, int side) const {
        // Only the position is scaled. At 0.5 a click of side 12 at column 113 has its centre at
        // 56, starts at 50 and stays 12 wide.
        return Placed(ToPixels(x) - side / 2, ToPixels(y) - side / 2, side);
    }
    /// Of a square whose corner lies there on the scaled desktop. A 4:2:0 picture gets it from even pixels.
    IppiRect Placed(int x, int y, int side) const {
        // Measured from the corner of the cropped area, which lies at the display's corner plus
        // the crop's.
        const int left = x - ToPixels(onDesktop.x + crop.left);
        const int top = y - ToPixels(onDesktop.y + crop.top);
        // Such a picture has one colour value for each two by two pixels. Masking with ~1 clears
        // the lowest bit, so 51 becomes 50, while ~0 changes nothing.
        const int even = fourcc == FourCC("BGRA") ? ~0 : ~1;
        return {left & even, top & even, side, side};
    }
};

TEST(ScreenSources, DrawTheCursorAndClicksWhereThePointerIsOnEveryDisplay) {
    // Smaller than the click's image, which therefore shows all round the cursor. Both outlines
    // can then be measured in the same picture.
    constexpr int kCursorSide = 8;
    constexpr int kClickSide = 12;
    const TempFolder folder;
    const std::wstring click = Wide(WriteSquare(folder / "click.png", kClickSide, kMagenta));

    for (const MonitorArrangement& a : kMonitorArrangements) {
        XServer server(a.width, a.height);
        server.DrawPatches();
        server.SetCursor(kCursorSide, kWhite);
        server.Arrange({a.main, a.other});
        const IppiRect onDesktop[] = {{0, 0, a.main.width, a.main.height}, a.otherOnDesktop};
        const IppiRect onRoot[] = {a.main, a.other};

        for (const int index : {0, 1}) {
            const IppiRect& display = onDesktop[index];
            // For a width of 320 this runs from 80 to 239, which is 160 columns with both ends
            // counted.
            const tagRECT quarter{display.width / 4, display.height / 4, display.width * 3 / 4 - 1,
                                  display.height * 3 / 4 - 1};
            const struct {
                const char* name;
                tagRECT crop;
                float scale;
            } areas[] = {{"whole", {}, 1}, {"cropped", quarter, 1}, {"cropped and halved", quarter, 0.5F}};
            for (const auto& area : areas) {
                for (const uint32_t fourcc : {FourCC("YV12"), FourCC("BGRA")}) {
                    SCOPED_TRACE(std::string(a.name) + ", display " + std::to_string(index) + ", " + area.name + ", " +
                                 (fourcc == FourCC("BGRA") ? "RGB" : "4:2:0"));
                    const DisplayRecording recording{index, display, area.crop, area.scale, fourcc};
                    const Stream stream = recording.Start();
                    const auto animation = Query<ICaptureVideoAnimation>(stream);
                    ASSERT_EQ(Query<ICaptureVideoAnimationEx>(stream)->AddClickAnimationItemEx(click.c_str(), 100'000),
                              S_OK);

                    // Off the centre, and on the desktop's side of the display's corner.
                    const int x = display.x + display.width / 2 + 13;
                    const int y = display.y + display.height / 2 + 7;
                    // The server wants root coordinates, so the display's desktop corner is taken
                    // off and its root corner added. The click on the next line is told the
                    // desktop point itself.
                    server.MovePointer(x - display.x + onRoot[index].x, y - display.y + onRoot[index].y);
                    animation->CursorClick(x, y);
                    RgbPicture picture;
                    // The last picture pulled is kept for the click's check, so cursor and click
                    // are proved to be in one picture. White must be found at its full size, so
                    // the cursor has to lie on top of the click.
                    EXPECT_TRUE(WaitUntil([&] {
                        picture = Pull(stream);
                        return BoundsOf(picture, kWhite, 8) == recording.CursorAt(x, y, kCursorSide);
                    })) << BoundsOf(picture, kWhite, 8);
                    EXPECT_EQ(BoundsOf(picture, kMagenta, 30), recording.ClickAt(x, y, kClickSide));

                    // On the other display, neither is drawn here.
                    const IppiRect& other = onRoot[1 - index];
                    // The middle of the other display, where this recording must show nothing.
                    server.MovePointer(other.x + other.width / 2, other.y + other.height / 2);
                    animation->CursorClick(onDesktop[1 - index].x + other.width / 2,
                                           onDesktop[1 - index].y + other.height / 2);
                    EXPECT_TRUE(WaitUntil([&] {
                        picture = Pull(stream);
                        // An empty rectangle means that the colour was found nowhere, so both the
                        // cursor and the earlier click must have gone.
                        return BoundsOf(picture, kWhite, 8) == IppiRect{} &&
                               BoundsOf(picture, kMagenta, 30) == IppiRect{};
                    })) << BoundsOf(picture, kWhite, 8);
                }
            }
        }
    }
}

TEST(ScreenSources, FailToInitialiseWithoutAServer) {
    const LogWatch log;
    EXPECT_EQ(NewDesktop()->Init(), E_FAIL);
    EXPECT_EQ(NewScreenshots()->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed AVFCaptureInit Is FALSE"));
    EXPECT_TRUE(log.Has("[CQuartzCoreCapture] Error: Init Failed"));
    // One for each of the two streams that tried.
    EXPECT_EQ(log.Count("[X11] Error: no X server answers"), 2U);
}

TEST(ScreenSources, KeepTheLastPictureAndStopWhileTheServerHangs) {
    XServer server;
    server.DrawPatches();
    server.MovePointer(0, 0);
    auto streams = StartAll();
    // Each stream delivers once before the freeze, so there is a last picture to keep.
    for (const Stream& stream : streams) Pull(stream);
    server.Freeze();
    // The last stream is the cursor filter on a desktop stream, so both must do without an answer
    // from the server.
    EXPECT_LE(PatchError(Pull(streams.back())), 2);
    // Destroys the streams while the server is still frozen; their end must not wait for it.
    streams.clear();
}

TEST(ScreenSources, GiveBackAllThatTheyTookFromThisProcessAndFromTheServer) {
    XServer server(64, 48);
    const auto useAll = [] {
        // Checking the width shows that each stream really delivered a picture, and so took what
        // it has to give back.
        for (const Stream& stream : StartAll()) ASSERT_EQ(Pull(stream).width, 64);
    };
    // Taken before any stream has connected, so nothing held for a client is in the count.
    const auto serverBefore = ResourcesOf(server.Id());
    useAll();  // The log opens its file, and a sanitizer starts its thread.
    const auto before = ResourcesOf(getpid());
    for (int i = 0; i < 100; ++i) useAll();
    // The server notices closed connections in its own time, so both processes are polled until no
    // count is above its start.
    EXPECT_TRUE(WaitUntil([&] { return IsWithin(getpid(), before) && IsWithin(server.Id(), serverBefore); }));
}

}  // namespace
