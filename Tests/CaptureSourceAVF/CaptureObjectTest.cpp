#include <gtest/gtest.h>

#include "ScreenCapture/CaptureSourceAVF/ScreenPicture.h"
#include "Tests/Support/Locale.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedDisplays.h"
#include "Tests/Support/Wait.h"

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr uint32_t kColours[] = {FourCC("NV12"), FourCC("BGRA"), FourCC("YV12"), FourCC("YUV2")};

class CaptureObject : public testing::Test {
protected:
    ~CaptureObject() override {
        DestroyAVFCaptureSource(source);
        EXPECT_EQ(screen.openReaders, 0);
    }

    int Init(uint32_t colour, const tagRECT& crop = {}, float scale = 1, int display = 0) {
        SetAVCaptureColor(source, &colour);
        SetAVCaptureCrop(source, &crop);
        SetAVCaptureScaleFactor(source, &scale);
        return AVFCaptureInit(source, display);
    }

    template <class Look>
    auto Locked(Look look) {
        const std::unique_ptr<void, decltype(&UnlockAVCaptureFrame)> unlock(source, UnlockAVCaptureFrame);
        const _CSCaptureFrame* record = LockAVFCaptureFrame(source);
        if (!record) throw std::runtime_error("no picture");
        return look(*record);
    }
    _CSCaptureFrame Record() {
        return Locked([](const auto& record) { return record; });
    }
    RgbPicture Picture() {
        return Locked([](const auto& record) { return ToRgb(FrameOf(record)); });
    }

    std::pair<int, int> SourceSize() {
        std::pair<int, int> size;
        GetAVCaptureSourceSize(source, &size.first, &size.second);
        return size;
    }

    ScriptedDisplays screen{{{7, {0, 0, 160, 120}}, {8, {160, 40, 120, 80}, 2}}};
    void* const source = CreateAVFCaptureSource();
};

TEST_F(CaptureObject, DeliversTheAreaAskedForInEveryFormat) {
    const struct {
        const char* name;
        tagRECT crop;
        float scale;
        int display;
        std::pair<int, int> points, pixels;
        DesktopView view;
    } cases[] = {
        {"whole", {}, 1, 0, {160, 120}, {160, 120}},
        {"a 2x display, after another without a crop", {}, 1, 1, {120, 80}, {240, 160}, {160, 40, 2}},
        {"an unknown display", {}, 1, 2, {160, 120}, {160, 120}},
        {"a negative index", {}, 1, -1, {160, 120}, {160, 120}},
        {"an odd crop", {35, 41, 135, 115}, 1, 0, {101, 75}, {101, 75}, {35, 41}},
        {"halved", {40, 0, 159, 119}, 0.5F, 0, {120, 120}, {60, 60}, {40, 0, 0.5}},
        {"a refused scale leaves the last", {}, 2.01F, 0, {160, 120}, {80, 60}, {0, 0, 0.5}},
        {"doubled", {0, 0, 80, 80}, 2, 0, {81, 81}, {162, 162}, {0, 0, 2}},
        {"a scale next to 1", {}, 1.005F, 0, {160, 120}, {160, 120}},
        {"a crop of the 2x display, halved", {40, 0, 118, 78}, 0.5F, 1, {79, 79}, {79, 79}, {200, 40}},
    };
    screen.rowPadding = 12;
    for (const uint32_t colour : kColours) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&colour), 4) + ", " + c.name);
            ASSERT_EQ(Init(colour, c.crop, c.scale, c.display), 1);
            const RgbPicture picture = Picture();
            EXPECT_EQ(SourceSize(), c.points);
            EXPECT_EQ(std::pair(picture.width, picture.height), c.pixels);
            EXPECT_LE(PatchError(picture, c.view), 2);
        }
    }
}

TEST_F(CaptureObject, TellsTheHostTheDisplaysSizeWithADecimalPointInAnyLocale) {
    const DecimalCommaLocale host;
    testing::internal::CaptureStderr();
    const int started = Init(FourCC("BGRA"), {}, 1, 1);
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, 1);
    EXPECT_EQ(written, "window width:120.000000 height:80.000000\n");
}

TEST_F(CaptureObject, LaysPlanesBackToBackWithCompleteChromaAtAnOddSize) {
    const struct {
        int planeCount;
        std::vector<int> pitches;
    } layouts[] = {{2, {45, 46, 0}}, {0, {180, 0, 0}}, {3, {45, 23, 23}}, {0, {92, 0, 0}}};
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(Init(kColours[type], {0, 0, 44, 44}), 1);
        const _CSCaptureFrame record = Record();
        EXPECT_EQ(record.type, type);
        EXPECT_EQ(record.planeCount, layouts[type].planeCount);
        EXPECT_EQ(std::vector(record.pitches, record.pitches + 3), layouts[type].pitches);
        for (int i = 0; i < record.planeCount; ++i) {
            EXPECT_EQ(record.planes[i + 1] - record.planes[i], record.pitches[i] * (i == 0 ? 45 : 23));
        }
        EXPECT_LE(Distance(Picture().At(44, 44), PatchColourAt(44, 44)), 2);
    }
    ASSERT_EQ(Init(FourCC("BGRA")), 1);
    EXPECT_EQ(Locked([](const auto& record) { return record.planes[0][3]; }), 255) << "opaque";
}

TEST_F(CaptureObject, WhatTheDisplayDoesNotCoverIsBlackAndTheSizeStays) {
    for (const uint32_t colour : kColours) {
        screen.SetDisplays({{7, {0, 0, 160, 120}}});
        ASSERT_EQ(Init(colour, {-40, 80, 199, 159}), 1);
        RgbPicture picture = Picture();
        EXPECT_LE(Distance(picture.At(180, 20), PatchColourAt(140, 100)), 2);
        for (const auto& [x, y] : {std::pair{20, 20}, {220, 20}, {100, 60}}) EXPECT_EQ(picture.At(x, y), kBlack);

        screen.SetDisplays({{7, {0, 0, 81, 120}}});
        EXPECT_TRUE(WaitUntil([&] { return (picture = Picture()).At(180, 20) == kBlack; }));
        EXPECT_EQ(std::pair(picture.width, picture.height), std::pair(240, 80));
        EXPECT_LE(Distance(picture.At(60, 20), PatchColourAt(20, 100)), 2);

        ASSERT_EQ(Init(colour, {INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN + 1}), 1);
        EXPECT_EQ(Picture().At(1, 1), kBlack);
    }
}

TEST_F(CaptureObject, RefusesWhatItCannotCaptureAndLeavesNothingOpen) {
    EXPECT_EQ(Init(FourCC("MJPG")), 0);
    EXPECT_EQ(Init(FourCC("NV12"), {50, 0, 10, 10}), 0);
    EXPECT_EQ(Init(FourCC("NV12"), {INT32_MIN, 0, INT32_MAX, 10}), 0);
    EXPECT_EQ(Init(FourCC("NV12"), {0, 0, 9999, 9}, 2), 0);
    screen.refusesSelect = true;
    EXPECT_EQ(Init(FourCC("NV12")), 0);
    screen.SetDisplays({});
    EXPECT_EQ(Init(FourCC("NV12")), 0);
    EXPECT_EQ(AVFCaptureInit(nullptr, 0), 0);

    EXPECT_EQ(screen.openReaders, 0);
    EXPECT_EQ(LockAVFCaptureFrame(source), nullptr);
    UnlockAVCaptureFrame(source);
}

TEST_F(CaptureObject, CountsFromZeroAcrossSessionsAndKeepsTheLastPicture) {
    ASSERT_EQ(AVFCaptureInit(source, 0), 1);
    AVFCaptureUninit(source);
    EXPECT_EQ(Record().type, CS_FRAME_NV12);
    const int64_t last = Record().sequence;
    EXPECT_TRUE(last == screen.grabs - 1 || last == screen.grabs - 2) << "only an interrupted grab gives no picture";
    EXPECT_LE(PatchError(Picture()), 2);

    ASSERT_EQ(AVFCaptureInit(source, 0), 1);
    EXPECT_GT(Record().sequence, last);
}

TEST_F(CaptureObject, AHeldLockKeepsItsPictureAndHoldsUpNeitherGrabsNorAStop) {
    ASSERT_EQ(Init(FourCC("YV12")), 1);
    const int64_t held = Locked([&](const _CSCaptureFrame& record) {
        const int64_t sequence = record.sequence;
        screen.SetDisplays({{7, {0, 0, 8, 8}}});
        const int grabs = screen.grabs;
        EXPECT_TRUE(WaitUntil([&] { return screen.grabs > grabs + 4; }));
        AVFCaptureUninit(source);
        EXPECT_EQ(record.sequence, sequence);
        EXPECT_LE(PatchError(ToRgb(FrameOf(record))), 2);
        return sequence;
    });
    EXPECT_GE(Record().sequence, held + 4);
    EXPECT_EQ(Picture().At(100, 100), kBlack);
}

TEST_F(CaptureObject, ACallbackTakesThePicturesUntilTheNextInit) {
    std::atomic<int> calls = 0;
    ASSERT_EQ(Init(FourCC("YV12")), 1);
    SetAVFFrameCallback(source, &calls,
                        [](void* user, const PixelBuffer*) { ++*static_cast<std::atomic<int>*>(user); });
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    const int64_t kept = Record().sequence;
    screen.SetDisplays({{7, {0, 0, 8, 8}}});
    ASSERT_TRUE(WaitUntil([&, before = calls.load()] { return calls > before + 3; }));
    EXPECT_EQ(Record().sequence, kept);
    EXPECT_LE(PatchError(Picture()), 2);

    ASSERT_EQ(AVFCaptureInit(source, 0), 1);
    EXPECT_GT(Record().sequence, kept);
}

}  // namespace
