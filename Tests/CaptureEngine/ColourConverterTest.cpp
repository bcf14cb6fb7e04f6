#include <gtest/gtest.h>

#include "Common/Media/LockedFrame.h"
#include "ScreenCapture/CaptureEngine/CColorConverterSource.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedStream.h"

namespace {

constexpr int kTolerance = 3;
constexpr int64_t kInterval = kNanosecondsPerSecond / 30;

class OlderColourConverter : public testing::Test {
protected:
    OlderColourConverter() {
        source->Show(PatchFrame(FourCC("BGRA"), 160, 120, 7));
        converter->SetInputStream(source->Older());
    }
    ~OlderColourConverter() override { clock.LetSleepersGo(); }

    HRESULT Start(int width, int height) {
        const EncodeParam param{.video = {.width = width, .height = height, .frameRate = -1}};
        converter->SetEncodeParam(&param);
        return converter->Start();
    }

    RgbPicture Picture() {
        const LockedFrame frame(*converter);
        return frame ? ToRgb(*frame) : RgbPicture{};
    }

    ManualClock clock;
    ComPtr<ScriptedStream> source = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("BGRA"), 160, 120));
    ComPtr<CColorConverterSource> converter = MakeComponent<CColorConverterSource>();
};

TEST_F(OlderColourConverter, HasACroppedAndScaledPictureWhenStartReturns) {
    source->info.vidInfoSrc = {.width = 80, .height = 60};
    source->onLock = [this] { EXPECT_EQ(source->starts, 1) << "a screenshot stream has no picture before its Start"; };
    converter->SetCropRect({20, 20, 60, 60});
    ASSERT_EQ(Start(40, 40), S_OK);
    EXPECT_LE(PatchError(Picture(), {40, 40, 0.5}), kTolerance);
    EXPECT_EQ(converter->GetStreamInfo()->fourcc, FourCC("YV12"));
    EXPECT_EQ(converter->GetStreamInfo()->vidInfo.width, 40);

    const LockedFrame frame(*converter);
    EXPECT_EQ(frame->pts, -1);
    EXPECT_EQ(frame->planes[2], frame->planes[0] + 40 * 40) << "Cr lies before Cb";
}

TEST_F(OlderColourConverter, DoesNotCropAPictureOfTheEncodeSize) {
    converter->SetCropRect({40, 40, 120, 100});
    ASSERT_EQ(Start(0, 0), S_OK);
    EXPECT_EQ(Picture().width, 160);
    EXPECT_LE(PatchError(Picture()), kTolerance);
}

TEST_F(OlderColourConverter, StaysInsideASourceThatShrinksOrFails) {
    converter->SetCropRect({40, 40, 100, 100});
    ASSERT_EQ(Start(40, 40), S_OK);
    clock.WaitForSleepers();
    source->Show(PatchFrame(FourCC("BGRA"), 80, 81, 7));
    clock.Run(kInterval);
    EXPECT_EQ(Picture().At(38, 20), Picture().At(20, 20)) << "the part of the crop that is left fills the picture";

    source->Show(PatchFrame(FourCC("NV12"), 8, 8, 8));
    clock.Run(kInterval);
    source->lockResult = E_FAIL;
    clock.Run(2 * kInterval);
    EXPECT_LE(PatchError(Picture(), {40, 40}), kTolerance);
}

TEST_F(OlderColourConverter, CatchesUpTwoIntervalsAtMostAt30PicturesASecond) {
    ASSERT_EQ(Start(16, 16), S_OK);
    const auto conversionsWhenLateBy = [&](int64_t late) {
        const int64_t deadline = clock.WaitForSleepers();
        const int before = source->locks;
        clock.Advance(deadline + late - clock.Now());
        EXPECT_EQ(clock.WaitForSleepers() - clock.Now(), kInterval);
        return source->locks - before;
    };
    EXPECT_EQ(conversionsWhenLateBy(0), 1);
    EXPECT_EQ(conversionsWhenLateBy(2 * kInterval), 3);
    EXPECT_EQ(conversionsWhenLateBy(2 * kInterval + 1), 1);
}

TEST_F(OlderColourConverter, SaysWhatItCannotDo) {
    const LogWatch log;
    const auto bare = MakeComponent<CColorConverterSource>();
    ComPtr<ICaptureStream> stream;
    EXPECT_EQ(bare->GetOutputStream(stream.Put()), E_FAIL);
    EXPECT_EQ(bare->Start(), E_FAIL);
    EXPECT_EQ(Start(INT32_MAX, 2), E_FAIL);
    source->startResult = E_POINTER;
    EXPECT_EQ(Start(2, 2), E_POINTER);

    const MissingClock missing;
    EXPECT_EQ(converter->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[CColorConverterSource] Error: Init Failed g_IsInitBaseOk Is FALSE"));
}

}  // namespace
