/*
 * Draws on small scripted pictures through the cursor and click animation filter and compares the
 * bounds or pixels of what it drew. The filter sits between a scripted source and the test:
 * locking a frame on it locks one on the source, draws the click item and the cursor into that
 * picture, and unlocking gives it back. Position, scale and crop come from the source's stream
 * info and Control calls, and time from a manual clock. Later tests change the input while a frame
 * is out or other threads are calling, and try to close a loop of filters.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "ScreenCapture/CaptureSource/CCursorAnimation.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedDisplays.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/TestAppFolder.h"
#include "Tests/Support/Wait.h"

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;
constexpr int64_t kMs = kNanosecondsPerMillisecond;
constexpr IppiRect kNothing{};
constexpr uint32_t kDrawnFormats[] = {FourCC("BGRA"), FourCC("YV12"), FourCC("YUV2")};

// Answers whether it draws the cursor itself: S_OK tells the filter to draw none.
class WindowStream final : public scombase::Extends<ScriptedStream, ICaptureStreamControlWnd> {
public:
    using Extends::Extends;
    HRESULT DrawsCursor() override { return answer; }

    HRESULT answer = S_OK;
};

/// A stream whose Release, once `isHeld` is set, waits until `resume` is counted down, once `reached` is.
class HeldStream final : public ScriptedStream {
public:
    using ScriptedStream::ScriptedStream;
    uint32_t Release() override {
        // The exchange stops one Release; later ones pass straight through, so the object can
        // still be freed.
        if (isHeld.exchange(false)) {
            reached.count_down();
            resume.wait();
        }
        return ScriptedStream::Release();
    }

    std::atomic<bool> isHeld = false;
    std::latch reached{1};
    std::latch resume{1};
};

IppiRect WhiteIn(const RgbPicture& picture) {
    // The source pictures hold nothing that counts as white, so the bounds of white are those of
    // the drawing.
    return BoundsOf(picture, kWhite, 8);
}

class CursorAnimation : public testing::Test {
protected:
    CursorAnimation() { filter->SetInputStream(source->Ex()); }

    void Show(uint32_t fourcc) {
        source->info.fourcc = fourcc;
        auto frame = PatchFrame(fourcc, kWidth, kHeight, ++pts);
        // The copy shares the pixel memory with the source's picture, so tests can read or
        // overwrite the pixels directly. The rising stamp is what marks a picture as new to the
        // filter.
        shown = frame;
        source->Show(std::move(frame));
    }
    RgbPicture Pull() {
        // Unlocks at the end of the scope, after ToRgb has made its copy; an empty picture means
        // the lock failed.
        const LockedFrame frame(*filter);
        return frame ? ToRgb(*frame) : RgbPicture{};
    }
    IppiRect Drawn(uint32_t fourcc = FourCC("YV12")) {
        Show(fourcc);
        return WhiteIn(Pull());
    }

    // Overwrites one file each time, so an item has to be loaded when it is added and not when it
    // is played.
    std::wstring WhiteSquare(int side) { return Wide(WriteSquare(folder / "square.png", side, kWhite)); }
    void AddSquare(int side, int ms) {
        ASSERT_EQ(filter->AddClickAnimationItemEx(WhiteSquare(side).c_str(), ms), S_OK);
    }
    // The hot spot lies at the centre of an 8 by 8 cursor: at 20, 20 it covers 16 to 23 both ways.
    void PutCursor(int x, int y, uint32_t pixel = 0xFFFFFFFF) { screen.SetCursor({{x, y, 4, 4, 8, 8}}, pixel); }

    const LogWatch log;
    TempFolder folder;
    ManualClock clock;
    ScriptedDisplays screen;
    const ComPtr<ScriptedStream> source =
        MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth, kHeight), RECORD_TYPE_DESKTOP);
    ComPtr<CCursorAnimation> filter = MakeComponent<CCursorAnimation>();
    int64_t pts = 0;
    MEDIA_FRAME shown{};
};

TEST_F(CursorAnimation, PlaysItsItemsInTurnFromTheFirstFrameAfterAClick) {
    AddSquare(4, 100);
    AddSquare(8, 10);
    AddSquare(12, 200);
    EXPECT_EQ(Drawn(), kNothing);
    ASSERT_EQ(filter->CursorClick(20, 30), S_OK);
    AddSquare(16, 1000);  // Too late for this click.
    // Time runs from the first frame after the click, not from the click, so 5000 ms later item
    // one begins. Its end is inclusive: at 100 it still shows. At 150 the second item, 100 to 110,
    // has passed and the third is on until 310; one nanosecond more ends it.
    const std::pair<int64_t, int> steps[] = {{5000 * kMs, 4}, {100 * kMs, 4}, {50 * kMs, 12}, {160 * kMs, 12}, {1, 0}};
    for (const auto& [later, side] : steps) {
        clock.Advance(later);
        EXPECT_EQ(Drawn(), side == 0 ? kNothing : (IppiRect{20 - side / 2, 30 - side / 2, side, side}));
    }

    filter->CursorClick(20, 30);
    Drawn();
    // Falls in the second item, which the new click cuts short.
    clock.Advance(105 * kMs);
    filter->CursorClick(50, 10);
    EXPECT_EQ(Drawn(), (IppiRect{48, 8, 4, 4})) << "a click starts anew";

    EXPECT_EQ(filter->Control(CAPTURESTREAM_CONTROL_CLEAR_ANIMATION, nullptr), S_OK);
    EXPECT_EQ(Drawn(), kNothing);
    // The clear removed the items as well as the running animation, and was not passed to the
    // source.
    filter->CursorClick(50, 10);
    EXPECT_EQ(Drawn(), kNothing);
    EXPECT_TRUE(source->Controls().empty());
}

TEST_F(CursorAnimation, CursorAndClickLandWhereThePointerIs) {
    // Every row ends at 40, 20 in the picture: subtract the screen origin, then the crop origin,
    // and scale by picture width over source width. The last row gives (1180 - 1000 - 100) * 80 /
    // 160 = 40. Crop edges are inclusive, so 100 to 179 is 80 wide. The cursor is scaled likewise,
    // to 4 there, whereas the click square keeps its 12 pixels.
    const struct {
        const char* name;
        int pointsWide;
        tagRECT crop;
        int screenLeft, screenTop, x, y, cursorSide;
    } cases[] = {
        {"plain", 80, {}, 0, 0, 40, 20, 8},
        {"cropped", 80, {100, 50, 179, 109}, 0, 0, 140, 70, 8},
        {"a crop larger than the source is none", 80, {100, 50, 500, 500}, 0, 0, 40, 20, 8},
        {"a second display", 80, {}, 1920, -200, 1960, -180, 8},
        {"a cropped 2x display", 40, {100, 50, 139, 79}, 0, 0, 120, 60, 16},
        {"cropped and halved", 160, {100, 50, 259, 169}, 0, 0, 180, 90, 4},
        {"cropped and halved on a second display", 160, {100, 50, 259, 169}, 1000, 10, 1180, 100, 4},
    };
    AddSquare(12, 10);
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        source->info.vidInfoSrc.width = c.pointsWide;
        source->info.vidInfoSrc.height = c.pointsWide * kHeight / kWidth;
        filter->Control(CAPTURESTREAM_CONTROL_SET_CROP, &c.crop);
        filter->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT, &c.screenLeft);
        filter->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP, &c.screenTop);

        // An empty cursor leaves the click square as the one white thing; the clock then passes
        // its 10 ms before the cursor is put back.
        screen.SetCursor({});
        filter->CursorClick(c.x, c.y);
        for (const uint32_t fourcc : kDrawnFormats) EXPECT_EQ(Drawn(fourcc), (IppiRect{34, 14, 12, 12}));
        clock.Advance(11 * kMs);
        PutCursor(c.x, c.y);
        const IppiRect cursor{40 - c.cursorSide / 2, 20 - c.cursorSide / 2, c.cursorSide, c.cursorSide};
        for (const uint32_t fourcc : kDrawnFormats) EXPECT_EQ(Drawn(fourcc), cursor) << std::hex << fourcc;
    }
    EXPECT_EQ(source->Controls().size(), 3 * std::size(cases));
    EXPECT_TRUE(
        log.Has("xPos:120 yPos:60 vidInfo.width:80 vidInfoSrc.width:40 vidInfo.height:60 vidInfoSrc.height:30"));
    EXPECT_TRUE(log.Has("[CCursorAnimation::CursorClick] fix xPos:240"));
    EXPECT_TRUE(log.Has("CCursorAnimation::Control CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT WindowLeft:1920 "));
}

TEST_F(CursorAnimation, NothingIsDrawnBeyondTheEdges) {
    AddSquare(12, 10);
    // The square would begin at -4. It is cut to 8 by 8 in YV12 but left out whole in BGRA.
    filter->CursorClick(2, 2);
    EXPECT_EQ(Drawn(), (IppiRect{0, 0, 8, 8}));
    EXPECT_EQ(Drawn(FourCC("BGRA")), kNothing);
    // A click at -1 draws nothing although part of its square would reach into the picture; the
    // extreme values must not overflow on their way to a position.
    for (const auto& [x, y] : {std::pair{-1, 20}, {20, -1}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 0}}) {
        filter->CursorClick(x, y);
        for (const uint32_t fourcc : kDrawnFormats) EXPECT_EQ(Drawn(fourcc), kNothing) << x << ", " << y;
    }

    // A cursor that begins left of the picture, or lies beside it on another display, is cut and not moved.
    filter->Control(CAPTURESTREAM_CONTROL_CLEAR_ANIMATION, nullptr);
    for (const auto& [x, y, drawn] : {std::tuple{2, 20, IppiRect{0, 16, 6, 8}},
                                      {20, 2, {16, 0, 8, 6}},
                                      {-20, 20, kNothing},
                                      {20, -300, kNothing}}) {
        PutCursor(x, y);
        for (const uint32_t fourcc : kDrawnFormats) EXPECT_EQ(Drawn(fourcc), drawn) << x << ", " << y;
    }

    // Larger than the whole captured area even before it is doubled.
    source->info.vidInfoSrc.width = kWidth / 2;
    source->info.vidInfoSrc.height = kHeight / 2;
    // The position doubles to 20, 20, leaving 60 by 40 of the picture to fill.
    screen.SetCursor({{.x = 10, .y = 10, .width = 300, .height = 300}});
    for (const uint32_t fourcc : kDrawnFormats) EXPECT_EQ(Drawn(fourcc), (IppiRect{20, 20, 60, 40}));
}

TEST_F(CursorAnimation, APictureThatIsLentAgainShowsNoEarlierDrawing) {
    AddSquare(12, 10);
    for (const uint32_t fourcc : kDrawnFormats) {
        SCOPED_TRACE(fourcc);
        Show(fourcc);
        const RgbPicture clean = ToRgb(shown);
        filter->CursorClick(21, 21);
        // Translucent, so drawing it a second time over itself would change the pixels.
        PutCursor(27, 27, 0x80800000);
        const RgbPicture first = Pull();
        const int reads = screen.cursorReads;
        PutCursor(60, 40);
        EXPECT_EQ(Pull().pixels, first.pixels) << "the same stamp gives the same picture, blended once";
        EXPECT_EQ(screen.cursorReads, reads);

        clock.Advance(11 * kMs);
        // Puts a new stamp on the same memory, and the temporary lock ends with the statement. The
        // earlier square and cursor must be gone from it before the new cursor is drawn.
        LockedFrame(*source->Ex())->pts = ++pts;
        EXPECT_EQ(WhiteIn(Pull()), (IppiRect{56, 36, 8, 8}));
        screen.SetCursor({});
        LockedFrame(*source->Ex())->pts = ++pts;
        EXPECT_EQ(Pull().pixels, clean.pixels);
    }
}

TEST_F(CursorAnimation, ANewPictureInTheSameMemoryGetsNoOldPixelsBack) {
    PutCursor(20, 20);
    Drawn(FourCC("BGRA"));
    // Plays a source that writes its next picture over the last. The stamp stays the same, so
    // neither the saved pixels nor the cursor may appear.
    std::fill_n(shown.bits, shown.bmiHeader.biSizeImage, 0);
    EXPECT_EQ(Pull().pixels, Bytes(kWidth * kHeight * 3));
}

TEST_F(CursorAnimation, LeavesAloneTheFormatsThatItCannotDraw) {
    AddSquare(12, 10);
    filter->CursorClick(20, 20);
    PutCursor(10, 10);
    for (const uint32_t fourcc : {FourCC("NV12"), FourCC("YUY2"), FourCC("RGB "), FourCC("ARGB"), FourCC("RGBA"),
                                  FourCC("RB10"), FourCC("MJPG")}) {
        Show(fourcc);
        // Reads the source's memory itself, which the filter would have drawn into; for planar
        // formats the first plane stands for the picture.
        const auto content = [&] {
            if (shown.format == IMAGE_FORMAT_PAYLOAD) return Bytes(shown.data, shown.data + shown.size);
            if (shown.format == IMAGE_FORMAT_BITMAP) return Bytes(shown.bits, shown.bits + shown.bmiHeader.biSizeImage);
            return Bytes(shown.planes[0], shown.planes[0] + shown.pitches[0] * kHeight);
        };
        const Bytes before = content();
        EXPECT_TRUE(LockedFrame(*filter));
        EXPECT_TRUE(content() == before) << std::hex << fourcc;
    }
}

TEST_F(CursorAnimation, DrawsNoCursorForASourceThatHasItsOwn) {
    PutCursor(20, 20);
    for (const HRESULT answer : {S_OK, E_FAIL}) {
        const auto window = MakeComponent<WindowStream>(source->info);
        window->answer = answer;
        window->Show(PatchFrame(FourCC("YV12"), kWidth, kHeight, ++pts));
        filter->SetInputStream(window->Ex());
        EXPECT_EQ(WhiteIn(Pull()), answer == S_OK ? kNothing : (IppiRect{16, 16, 8, 8}));
    }
}

TEST_F(CursorAnimation, ASourceAndWhetherItDrawsTheCursorChangeTogether) {
    PutCursor(20, 20);
    const auto before = MakeComponent<HeldStream>(source->info);
    const auto drawing = MakeComponent<WindowStream>(source->info);
    ASSERT_EQ(filter->SetInputStream(before->Ex()), S_OK);
    // Armed after the filter has taken its reference, so the Release that stops is the one made
    // when the first call replaces this input.
    before->isHeld = true;
    std::thread first([&] { EXPECT_EQ(filter->SetInputStream(drawing->Ex()), S_OK); });
    before->reached.wait();  // The first call has let its input before go, and has not returned.
    // Has to finish while the first call is still held, so no lock needed here may be kept during
    // that Release, or the test hangs.
    EXPECT_EQ(filter->SetInputStream(source->Ex()), S_OK);
    before->resume.count_down();
    first.join();
    EXPECT_EQ(Drawn(), (IppiRect{16, 16, 8, 8})) << "the source that stays draws no cursor of its own";
}

TEST_F(CursorAnimation, RefusesUnusableItems) {
    const std::unique_ptr<void, decltype(&DIDestroy)> dib(DICreate(), DIDestroy);
    EXPECT_EQ(filter->AddClickAnimationItem(nullptr, 10), S_FALSE);
    EXPECT_EQ(filter->AddClickAnimationItem(dib.get(), 10), S_FALSE);
    EXPECT_EQ(filter->AddClickAnimationItemEx(L"/no/such/file.png", 10), S_FALSE);
    EXPECT_EQ(filter->AddClickAnimationItemEx(nullptr, 10), S_FALSE);
    ASSERT_EQ(DILoadImage(dib.get(), WhiteSquare(4).c_str()), S_OK);
    // One byte short of its size, the bitmap is refused; restored, it is accepted below.
    --DIGetBitmapInfo(dib.get())->biSizeImage;
    EXPECT_EQ(filter->AddClickAnimationItem(dib.get(), 10), S_FALSE);
    ++DIGetBitmapInfo(dib.get())->biSizeImage;

    TestAppFolder app;
    app.Remove("ZR_ImageProc.dylib");
    filter = MakeComponent<CCursorAnimation>();
    EXPECT_EQ(filter->AddClickAnimationItemEx(WhiteSquare(4).c_str(), 10), S_FALSE);
    // The bitmap is loaded already, so this needs no library, unlike the path above.
    EXPECT_EQ(filter->AddClickAnimationItem(dib.get(), 10), S_OK);
    for (const std::string text :
         {"Item Failed hAnimationItem Is NULL", "Item Failed pBitmapInfo Or pBits Is NULL",
          "ItemEx Failed pBitmapInfo Or pBits Is NULL", "ItemEx Failed m_funCreate_ Return Is NULL"}) {
        EXPECT_TRUE(log.Has("[CCursorAnimation] Error: AddClickAnimation" + text)) << text;
    }
}

TEST_F(CursorAnimation, StandsInForItsSourceAndFailsWithoutOne) {
    uint32_t asked = 0;
    // Records the format while the source has not been initialised, which proves that the filter
    // asks for it before it passes Init on.
    source->onControl = [&](int, void* arg) { asked = source->inits == 0 ? *static_cast<uint32_t*>(arg) : 0; };
    source->initResult = E_OPEN_FILE;
    EXPECT_EQ(filter->Init(), E_OPEN_FILE);
    EXPECT_EQ(asked, FourCC("YV12"));
    ComPtr<IUnknown> output;
    EXPECT_EQ(filter->GetOutputStream(output.Put()), S_OK);
    EXPECT_EQ(RecordTypeOf(output.Get()), RECORD_TYPE_DESKTOP);
    EXPECT_EQ(LockedFrame(*filter).Result(), E_FAIL) << "there is no picture yet";

    EXPECT_EQ(filter->SetInputStream(nullptr), E_FAIL);
    const auto bare = MakeComponent<CCursorAnimation>();
    StreamInfo info{};
    for (const HRESULT result :
         {bare->Init(), bare->Start(), bare->GetStreamInfo(&info), bare->GetProperty({}, nullptr),
          bare->GetOutputStream(output.Put()), bare->CursorClick(0, 0), bare->Control(1, nullptr),
          bare->LockFrame(nullptr), bare->UnlockFrame(nullptr)}) {
        EXPECT_EQ(result, E_FAIL);
    }
    for (const std::string name : {"Init", "Start", "GetStreamInfo", "GetProperty", "LockFrame", "UnlockFrame"}) {
        EXPECT_TRUE(log.Has("[CCursorAnimation] Error: " + name + " Failed m_pSrcStream Is NULL")) << name;
    }
}

TEST_F(CursorAnimation, RefusesAnInputThatWouldCloseALoopOrIsNoStream) {
    const auto next = MakeComponent<CCursorAnimation>();
    // next now reads from filter, so filter can take neither itself nor next. The refusals leave
    // both inputs in place, and a frame still travels from the source through the two.
    ASSERT_EQ(next->SetInputStream(filter->Identity()), S_OK);
    const auto notAStream = MakeComponent<scombase::Component<IUnknown>>();
    for (IUnknown* input : {filter->Identity(), next->Identity(), notAStream->Identity()}) {
        EXPECT_EQ(filter->SetInputStream(input), E_FAIL);
    }
    EXPECT_EQ(log.Count("[CCursorAnimation] Error: SetInputStream Failed: the input would close a loop"), 2U);
    EXPECT_TRUE(log.Has("[CCursorAnimation] Error: SetInputStream Failed: the input is not a stream"));

    // Each keeps the input it had.
    EXPECT_EQ(next->Init(), S_OK);
    Show(FourCC("YV12"));
    EXPECT_TRUE(LockedFrame(*next));
}

TEST_F(CursorAnimation, AFrameLentGoesBackToTheSourceThatLentItWhateverCameSince) {
    auto first = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth, kHeight));
    first->Show(PatchFrame(FourCC("YV12"), kWidth, kHeight, 7));
    ASSERT_EQ(filter->SetInputStream(first->Ex()), S_OK);
    LockedFrame frame(*filter);
    ASSERT_TRUE(frame);
    Show(FourCC("YV12"));
    // The frame is still out. The filter must keep the stream that lent it alive and send the
    // unlock there, not to the new source.
    ASSERT_EQ(filter->SetInputStream(source->Ex()), S_OK);
    first.Reset();  // The filter's reference is the last.
    EXPECT_EQ(frame->pts, 7) << "the picture lives while it is lent";
    frame.Unlock();
    EXPECT_EQ(Pull().width, kWidth) << "the next comes from the new source";
}

TEST_F(CursorAnimation, AnUnlockFrameThatGivesBackNoLentFrameReachesNoSource) {
    Show(FourCC("YV12"));
    MEDIA_FRAME* picture = nullptr;
    ASSERT_EQ(filter->LockFrame(&picture), S_OK);
    ASSERT_EQ(filter->UnlockFrame(picture), S_OK);
    // The source holds its frame lock from LockFrame to UnlockFrame, so one more would let go of a lock it lacks.
    EXPECT_EQ(filter->UnlockFrame(picture), E_FAIL) << "given back twice";
    // Has the source's pixels but is not the frame structure that was lent.
    EXPECT_EQ(filter->UnlockFrame(&shown), E_FAIL) << "never lent";
    EXPECT_TRUE(log.Has("[CCursorAnimation] Error: UnlockFrame Failed no frame is lent"));
    EXPECT_EQ(Pull().width, kWidth) << "the source lends again";
}

TEST(CursorAnimationInputs, TwoThreadsRepointingOneFilterLeaveNoLoopUnseen) {
    constexpr int kRounds = 2000;
    const auto host = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth, kHeight));
    const auto behindOther = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth / 2, kHeight));
    const auto filter = MakeComponent<CCursorAnimation>();
    const auto other = MakeComponent<CCursorAnimation>();
    ASSERT_EQ(other->SetInputStream(behindOther->Ex()), S_OK);
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(filter->SetInputStream(host->Ex()), S_OK);
        // Either call may come last and win. What the loop check later follows must be the input
        // that was really kept, or the other filter could take this one and close a loop.
        RunTogether({[&] { filter->SetInputStream(other->Identity()); }, [&] { filter->SetInputStream(host->Ex()); }});
        // The width tells which input the filter kept. Only if it is not the other may the other take the filter.
        const bool holdsOther = Describe(*filter).value_or(StreamInfo{}).vidInfo.width == kWidth / 2;
        const HRESULT back = other->SetInputStream(filter->Identity());
        ASSERT_EQ(back == S_OK, !holdsOther) << "round " << round;
        if (back == S_OK) {
            // Opens the chain again, or pointing the filter at the other one in the next round
            // would be refused.
            ASSERT_EQ(other->SetInputStream(behindOther->Ex()), S_OK);
        }
    }
}

TEST(CursorAnimationInputs, HostThreadsMeetingOnOneFilterBreakNothing) {
    constexpr int kCalls = 300;
    ScriptedDisplays screen;
    ManualClock clock;
    const auto filter = MakeComponent<CCursorAnimation>();
    ComPtr<ScriptedStream> sources[2];
    for (auto& source : sources) {
        source = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth, kHeight));
        source->Show(PatchFrame(FourCC("YV12"), kWidth, kHeight, 1));
    }
    ASSERT_EQ(filter->SetInputStream(sources[0]->Ex()), S_OK);
    const auto repeated = [&](std::function<void(int)> call) -> std::function<void()> {
        // call is copied because the parameter is gone when the returned function runs.
        return [&, call] {
            for (int i = 0; i < kCalls; ++i) call(i);
        };
    };
    // Lending, switching inputs, moving crop and click, and describing overlap here. The filter is
    // never without an input, so Describe must succeed throughout.
    RunTogether({
        repeated([&](int) { const LockedFrame frame(*filter); }),
        repeated([&](int i) { EXPECT_EQ(filter->SetInputStream(sources[i % 2]->Ex()), S_OK); }),
        repeated([&](int i) {
            tagRECT crop{i % 8, 0, kWidth - 1, kHeight - 1};
            filter->Control(CAPTURESTREAM_CONTROL_SET_CROP, &crop);
            filter->CursorClick(i % kWidth, 0);
        }),
        repeated([&](int) {
            EXPECT_TRUE(Describe(*filter));
            filter->Start();
        }),
    });
}

}  // namespace
