/*
 * Runs the X11 screen and cursor readers against X servers that the tests start, rearrange, freeze
 * and kill. The picture tests draw patches whose colour is known at every point, then hand each
 * grab to Shows, which works out where on the desktop a pixel belongs and compares. A reader finds
 * the server by itself, so an XServer must be running before ReaderOf is called, which throws
 * otherwise. The other tests cover failure: a missing, dead or hung server must give an empty
 * result in good time, with few log lines and threads.
 */
#include "Platform/Displays.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>

#include "Platform/X11/XConnection.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Wait.h"
#include "Tests/Support/XServer.h"

namespace {

using namespace Platform;

// Select has to succeed before Grab is of use. A display that is not there makes at() throw, which
// fails the test as well.
std::unique_ptr<ScreenReader> ReaderOf(size_t display, const IppiRect& area) {
    auto reader = OpenScreenReader();
    if (!reader || !reader->Select(reader->Displays().at(display), area)) throw std::runtime_error("no reader");
    return reader;
}

/// Whether every pixel is that of the patches, in an area whose corner is at (left, top) of the desktop.
testing::AssertionResult Shows(const std::optional<Screenshot>& shot, const IppiRect& part, int left, int top) {
    if (!shot) return testing::AssertionFailure() << "no screenshot";
    if (shot->part != part) return testing::AssertionFailure() << "the part is " << shot->part;
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            // Rows are a pitch apart, which need not be four times the width. The pixels start at
            // the corner of the part, not of the area, and lie in the order blue, green, red.
            const uint8_t* pixel = shot->pixels + y * shot->pitch + 4 * x;
            // With an area at -10 and a part that starts 10 into it, the first pixel is expected
            // to be that of desktop column 0.
            if (Rgb{pixel[2], pixel[1], pixel[0]} != PatchColourAt(left + part.x + x, top + part.y + y)) {
                return testing::AssertionFailure() << "wrong at " << x << ", " << y;
            }
        }
    }
    return testing::AssertionSuccess();
}

TEST(XScreen, GivesExactlyTheAreaWithoutTheCursorWhicheverExtensionIsMissing) {
    for (const Command& options : {Command{}, {"-extension", "MIT-SHM"}, {"-extension", "RANDR"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        XServer server(320, 240, options);
        server.DrawPatches();
        server.SetCursor(16, kWhite);
        // Inside the first area below, so a white cursor in the picture would spoil the
        // comparison.
        server.MovePointer(70, 70);
        EXPECT_TRUE(Shows(ReaderOf(0, {33, 21, 101, 77})->Grab(), {0, 0, 101, 77}, 33, 21));
        // The desktop is 320 by 240, so of this area only columns 10 to 329 and the first 40 rows
        // lie on it.
        EXPECT_TRUE(Shows(ReaderOf(0, {-10, 200, 400, 100})->Grab(), {10, 0, 320, 40}, -10, 200));
        // The right edge is one more than a 32-bit integer holds. The outcome must be a screenshot
        // with an empty part, not a failure.
        EXPECT_TRUE(Shows(ReaderOf(0, {INT32_MAX - 9, INT32_MIN, 10, 10})->Grab(), {}, 0, 0));
    }
}

TEST(XScreen, FollowsItsDisplayAndNeverShowsTheNeighbour) {
    XServer server;
    server.DrawPatches();
    // Display 0 gets columns 0 to 199 and display 1 the rest, so half of the first area below
    // reaches into the neighbour and is cut off.
    server.SplitDisplay(200);
    const auto main = ReaderOf(0, {100, 0, 200, 50});
    const auto second = ReaderOf(1, {10, 20, 100, 200});
    EXPECT_TRUE(Shows(main->Grab(), {0, 0, 100, 50}, 100, 0));
    EXPECT_TRUE(Shows(second->Grab(), {0, 0, 100, 200}, 210, 20));

    // The readers are not told. The first now has 50 columns left, and the second moves with its
    // display's corner from 200 to 150, so its area starts at 160.
    server.SplitDisplay(150);
    EXPECT_TRUE(Shows(main->Grab(), {0, 0, 50, 50}, 100, 0));
    EXPECT_TRUE(Shows(second->Grab(), {0, 0, 100, 200}, 160, 20));
}

TEST(XScreen, CountsTheDesktopFromTheMainDisplaysCorner) {
    for (const MonitorArrangement& a : kMonitorArrangements) {
        SCOPED_TRACE(a.name);
        XServer server(a.width, a.height);
        server.DrawPatches();
        server.SetCursor(8, kWhite);
        server.Arrange({a.main, a.other});
        const auto reader = OpenScreenReader();
        ASSERT_TRUE(reader);
        const auto displays = reader->Displays();
        ASSERT_EQ(displays.size(), 2U);
        EXPECT_EQ(displays[0].bounds, (IppiRect{0, 0, a.main.width, a.main.height}));
        EXPECT_EQ(displays[1].bounds, a.otherOnDesktop);

        const auto cursor = MakeCursorReader();
        // Each display's place on the X root window, where patches and pointer are set, beside its
        // place on the desktop, where the main display's corner is (0, 0).
        const std::pair<IppiRect, IppiRect> onRootAndDesktop[] = {{a.main, {0, 0, a.main.width, a.main.height}},
                                                                  {a.other, a.otherOnDesktop}};
        for (size_t index = 0; index < 2; ++index) {
            const auto& [onRoot, onDesktop] = onRootAndDesktop[index];
            EXPECT_TRUE(Shows(ReaderOf(index, {30, 20, 60, 50})->Grab(), {0, 0, 60, 50}, onRoot.x + 30, onRoot.y + 20));
            // The pointer is set in root coordinates but must be read back in those of the
            // desktop.
            server.MovePointer(onRoot.x + 100, onRoot.y + 70);
            const auto read = cursor->Read();
            ASSERT_TRUE(read);
            EXPECT_EQ(std::pair(read->x, read->y), std::pair(onDesktop.x + 100, onDesktop.y + 70));
        }
    }
}

TEST(XScreen, GivesWhatIsLeftOfAShrunkenDesktopAndAllWhenItIsBack) {
    XServer server;
    server.DrawPatches();
    const auto reader = ReaderOf(0, {0, 0, 320, 240});
    // The selected area is larger than the desktop now; the reader must remember it whole to give
    // it all again later.
    server.Resize(200, 100);
    EXPECT_TRUE(Shows(reader->Grab(), {0, 0, 200, 100}, 0, 0));
    server.Resize(320, 240);
    EXPECT_TRUE(Shows(reader->Grab(), {0, 0, 320, 240}, 0, 0));
}

TEST(XScreen, FailsWithALogLineWithoutAUsableServer) {
    const LogWatch log;
    EXPECT_FALSE(OpenScreenReader());
    EXPECT_TRUE(log.Has("[X11] Error: no X server answers"));

    // This server answers, but its screen has a depth of 16 bits.
    const XServer server(64, 64, {"-screen", "0", "64x64x16"});
    EXPECT_FALSE(OpenScreenReader());
    EXPECT_TRUE(log.Has("does not use 24-bit colour"));
}

TEST(XScreen, SurvivesTheDeathOfTheServerAndSaysSoOnce) {
    XServer server;
    const auto reader = ReaderOf(0, {0, 0, 64, 64});
    // Opened while the server lives and first used after its death, so it has to discover the loss
    // by itself.
    const auto idle = OpenScreenReader();
    EXPECT_TRUE(reader->Grab());
    server.Kill();

    const LogWatch log;
    EXPECT_TRUE(idle->Displays().empty());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader->Grab());
    // Two readers and four failed calls together may leave one line.
    EXPECT_EQ(log.Count("[X11] Error"), 1U);
}

TEST(XScreen, AWriteThatFailsRaisesNoSignal) {
    XServer server;
    XConnection x(server.Name());
    // As if the server died between XCB's look at the socket and its write.
    server.Freeze();
    // With the sending side closed, the next write fails with EPIPE.
    shutdown(xcb_get_file_descriptor(x.Get()), SHUT_WR);
    // The default action for this signal ends the process, so the whole test program would die if
    // the write raised it.
    std::signal(SIGPIPE, SIG_DFL);
    EXPECT_FALSE(x.Await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x.Get())));
    EXPECT_TRUE(x.IsBroken());
}

TEST(XScreen, GivesUpOnAHungServerAndResumesWithIt) {
    XServer server;
    server.DrawPatches();
    const auto patient = ReaderOf(0, {0, 0, 64, 64});
    const auto interrupted = ReaderOf(0, {0, 0, 64, 64});
    const auto cursor = MakeCursorReader();
    server.Freeze();

    // These three are waiting for an answer, each on its own thread, when the server is already
    // frozen.
    auto grab = std::async(std::launch::async, [&] { return interrupted->Grab().has_value(); });
    auto open = std::async(std::launch::async, [] { return OpenScreenReader() != nullptr; });
    auto read = std::async(std::launch::async, [&] { return cursor->Read().has_value(); });
    interrupted->Interrupt();
    // Were each of these to wait, or to send a request, they would take hours or fill the socket.
    for (int i = 0; i < 5000; ++i) ASSERT_FALSE(patient->Grab());
    EXPECT_FALSE(grab.get() || open.get() || read.get());
    for (int i = 0; i < 5000; ++i) ASSERT_FALSE(cursor->Read());

    server.Thaw();
    server.SetCursor(8, kWhite);
    EXPECT_TRUE(WaitUntil([&] { return Shows(patient->Grab(), {0, 0, 64, 64}, 0, 0) && cursor->Read(); }));
    // An interruption is final: this reader stays ended although the server works again.
    EXPECT_FALSE(interrupted->Grab());
}

TEST(XScreen, AHungServerHoldsUpNoOtherAndKeepsOneThreadWaitingUntilItAnswersOrDies) {
    const auto threads = [] { return std::distance(fs::directory_iterator("/proc/self/task"), {}); };
    for (const bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "dies" : "answers");
        XServer hung;
        const XServer healthy;
        // A sanitizer starts a thread of its own with the first one of the test's.
        EXPECT_TRUE(XConnection(healthy.Name()).IsAnswering());
        hung.Freeze();
        const auto before = threads();
        // Connections to the hung server that have already been given up must not each leave a
        // thread behind.
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(XConnection(hung.Name()).IsAnswering());
        XConnection waiting(hung.Name());
        // While the server is silent, the connection counts neither as answering nor as broken.
        EXPECT_FALSE(waiting.IsAnswering() || waiting.IsBroken());
        EXPECT_LE(threads(), before + 1);
        EXPECT_TRUE(XConnection(healthy.Name()).IsAnswering());

        if (dies) {
            hung.Kill();
        } else {
            hung.Thaw();
        }
        // A thawed server must make it answering and not broken, a killed one broken and not
        // answering.
        EXPECT_TRUE(WaitUntil([&] { return waiting.IsAnswering() != dies && waiting.IsBroken() == dies; }));
        EXPECT_TRUE(WaitUntil([&] { return threads() <= before; }));
    }
}

TEST(XCursor, IsReadFromWhicheverServerIsThereNow) {
    const auto reader = MakeCursorReader();
    EXPECT_FALSE(reader->Read());
    // Size and position differ from server to server, 8 at column 108, then 12 at 112 and 16 at
    // 116, so a cursor left from an earlier one is noticed.
    const auto expectCursorOf = [&](XServer& server, int size) {
        server.SetCursor(size, {255, 0, 0});
        server.MovePointer(100 + size, 50);
        const auto cursor = reader->Read();
        ASSERT_TRUE(cursor);
        EXPECT_EQ(std::tie(cursor->x, cursor->y, cursor->hotX, cursor->width, cursor->height),
                  std::tuple(100 + size, 50, size / 2, size, size));
        // Opaque red, stored as blue, green, red, alpha.
        EXPECT_EQ(Bytes(cursor->pixels, cursor->pixels + 4), (Bytes{0, 0, 255, 255}));
    };
    {
        XServer first;
        expectCursorOf(first, 8);
    }
    XServer restarted;
    expectCursorOf(restarted, 12);
    // The one before is still running, so the reader has to leave a working server for the newer
    // one.
    XServer another;
    expectCursorOf(another, 16);
}

}  // namespace
