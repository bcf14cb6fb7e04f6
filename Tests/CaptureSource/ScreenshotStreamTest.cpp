#include <gtest/gtest.h>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "ScreenCapture/CaptureSource/CQuartzCoreCapture.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedDisplays.h"
#include "Tests/Support/Wait.h"

namespace {

ComPtr<ICaptureStreamEx> Started(int display) {
    ComPtr<ICaptureStreamEx> stream = MakeComponent<CQuartzCoreCapture>(display);
    if (stream->Init() != S_OK || stream->Start() != S_OK) throw std::runtime_error("the stream did not start");
    return stream;
}

class CropKeeper final : public scombase::Component<IColorConverterFilter> {
public:
    HRESULT SetCropRect(tagRECT rect) override { return Answer(&crop, rect); }

    tagRECT crop{};
};

RgbPicture Next(ICaptureStreamEx& stream) {
    const LockedFrame frame(stream);
    return frame ? ToRgb(*frame) : RgbPicture{};
}

TEST(ScreenshotStream, CapturesTheDisplayAskedForOrElseTheMainOne) {
    ScriptedDisplays screen({{7, {0, 0, 81, 41}}, {9, {120, 40, 80, 40}, 2}});
    screen.rowPadding = 20;
    for (const int unknown : {0, -3, 8}) {
        const RgbPicture picture = Next(*Started(unknown));
        EXPECT_EQ(std::tuple(picture.width, picture.height, PatchError(picture)), std::tuple(81, 41, 0));
    }

    const LogWatch log;
    const auto stream = Started(9);
    EXPECT_TRUE(log.Has("[CQuartzCoreCapture] Init m_nScreenWidth:80 m_nScreenHeight:40 m_nWidth:160 m_nHeight:80"));
    EXPECT_EQ(PatchError(Next(*stream), {120, 40, 2}), 0);
    const StreamInfo info = Describe(*stream).value_or(StreamInfo{});
    EXPECT_EQ(std::tie(info.fourcc, info.preset1, info.orientation), std::tuple(FourCC("BGRA"), -1, 888888));
    EXPECT_EQ(std::tie(info.vidInfo.width, info.vidInfo.frameRate, info.vidInfoSrc.width), std::tuple(160, 25.0, 80));
    EXPECT_EQ(std::tie(info.vidInfo.bitRate, info.vidInfo.timeScale, info.vidInfo.frameRateScale),
              std::tuple(400000.0, 10000000, 10000000));
    EXPECT_EQ(std::tie(info.vidInfoSrc.frameRate, info.vidInfoSrc.timeScale), std::tuple(25.0, 0));
    EXPECT_FALSE(Query<ICaptureStreamControl>(stream));
}

TEST(ScreenshotStream, IsADesktopAndHandsACropToItsParentOnly) {
    ScriptedDisplays screen;
    const auto stream = Started(0);
    _CaptureStreamProperty property{};
    const auto properties = Query<ICaptureStreamProperty>(stream);
    EXPECT_EQ(properties->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, &property), S_OK);
    EXPECT_EQ(property.recordType, RECORD_TYPE_DESKTOP);
    EXPECT_EQ(properties->GetProperty(static_cast<CaptureStreamPropertyEnum>(1), &property), E_FAIL);
    EXPECT_EQ(properties->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), E_FAIL);

    const auto control = Query<ICaptureStreamControlEx>(stream);
    EXPECT_EQ(control->ReSetCropRect({0, 0, 9, 9}), S_OK);
    EXPECT_EQ(Next(*stream).width, 160) << "the stream never crops by itself";
    const auto converter = MakeComponent<CropKeeper>();
    control->SetParentStream(static_cast<IColorConverterFilter*>(converter.Get()));
    EXPECT_EQ(control->ReSetCropRect({1, 2, 3, 4}), S_OK);
    EXPECT_EQ(converter->crop, (tagRECT{1, 2, 3, 4}));
    control->SetParentStream(nullptr);
}

TEST(ScreenshotStream, HandsEachOutOnceAndTakesTheNextMeanwhile) {
    ManualClock clock;
    ScriptedDisplays screen;
    const auto stream = Started(0);
    {
        const LockedFrame frame(*stream);
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::tie(frame->pts, frame->dts), std::tuple(ToTicks(clock.Now()), -1));
        EXPECT_TRUE(WaitUntil([&] { return screen.grabs == 3; })) << "that of Init, this one, and the next";
        screen.failsGrabs = true;
        clock.Advance(kNanosecondsPerSecond);
    }
    EXPECT_EQ(LockedFrame(*stream)->pts, ToTicks(clock.Now()));
    EXPECT_FALSE(LockedFrame(*stream)) << "the wait for a screenshot that never comes ends";
    screen.failsGrabs = false;
    EXPECT_TRUE(LockedFrame(*stream));
}

TEST(ScreenshotStream, KeepsItsSizeAndItsOldPixelsWhenTheDisplayShrinks) {
    ScriptedDisplays screen;
    const auto stream = Started(0);
    screen.SetDisplays({{1, {40, 0, 41, 41}}});
    const RgbPicture picture = Next(*stream);
    ASSERT_EQ(std::tie(picture.width, picture.height), std::tuple(160, 120));
    EXPECT_EQ(picture.At(20, 20), PatchColourAt(60, 20));
    EXPECT_EQ(picture.At(150, 110), PatchColourAt(150, 110));
}

TEST(ScreenshotStream, InitFailsWithoutTheClockOrAFirstScreenshot) {
    ScriptedDisplays screen;
    const LogWatch log;
    const auto stream = MakeComponent<CQuartzCoreCapture>(0);
    {
        const MissingClock missing;
        EXPECT_EQ(stream->Init(), E_FAIL);
        EXPECT_TRUE(log.Has("[CQuartzCoreCapture] Error: Init Failed g_IsInitBaseOk Is FALSE"));
    }
    screen.failsGrabs = true;
    EXPECT_EQ(stream->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[CQuartzCoreCapture] Error: Init Failed no screenshot"));
    EXPECT_EQ(screen.openReaders, 0);
}

}  // namespace
