#include <gmock/gmock.h>

#include "Common/Media/LockedFrame.h"
#include "ScreenCapture/CaptureEngine/CColorConverterSource.h"
#include "ScreenCapture/CaptureEngine/CCursorSource.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/ScriptedDisplays.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/Sound.h"
#include "Tests/Support/Wait.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class CursorSource : public testing::Test {
protected:
    using Image = std::unique_ptr<void, decltype(&DIDestroy)>;

    /// An opaque square of 8 pixels.
    Image Square(uint32_t pixel) const {
        const auto path = m_folder / "square.png";
        if (!fs::exists(path)) RunTool({"ffmpeg", "-f", "lavfi", "-i", "color=s=8x8", "-frames:v", "1", path});
        Image image(DICreate(), DIDestroy);
        EXPECT_EQ(DILoadImage(image.get(), Wide(path).c_str()), S_OK);
        std::fill_n(reinterpret_cast<uint32_t*>(DIGetBits(image.get())), 8 * 8, pixel);
        return image;
    }

    ComPtr<ScriptedStream> Feed(const StreamInfo& info) {
        auto stream = MakeComponent<ScriptedStream>(info);
        m_pFilter->SetInputStream(stream.Get());
        return stream;
    }

    uint32_t PixelAt(int x, int y) {
        const LockedFrame<ICaptureStream> picture(*m_pFilter);
        return reinterpret_cast<const uint32_t*>(picture->bits)[y * picture->bmiHeader.biWidth + x];
    }

    TempFolder m_folder;
    ComPtr<CCursorSource> m_pFilter = MakeComponent<CCursorSource>();
};

TEST_F(CursorSource, DrawsTheAnimationUnderTheCursorInPixelsAndLeavesNoTrail) {
    ManualClock clock;
    ScriptedDisplays displays;
    StreamInfo doubled = VideoStreamInfo(FourCC("BGRA"), 64, 48);
    doubled.vidInfoSrc = {.width = 32, .height = 24};
    Feed(doubled)->Show(OwnedFrame::Bitmap(64, 48));
    displays.SetCursor(Platform::Cursor{.x = 10, .y = 5, .width = 2, .height = 2});
    EXPECT_EQ(m_pFilter->AddClickAnimationItem(Square(kRed).get(), 200), S_OK);
    EXPECT_EQ(m_pFilter->AddClickAnimationItem(Square(kBlue).get(), 300), S_OK);

    EXPECT_EQ(m_pFilter->Click(10, 5), S_OK);
    EXPECT_EQ(PixelAt(16, 6), kRed);
    EXPECT_EQ(PixelAt(15, 6), 0U);
    EXPECT_EQ(PixelAt(20, 10), kWhite);
    clock.Advance(201 * kNanosecondsPerMillisecond);
    EXPECT_EQ(PixelAt(16, 6), kBlue);
    clock.Advance(300 * kNanosecondsPerMillisecond);
    displays.SetCursor(std::nullopt);
    EXPECT_EQ(PixelAt(20, 10), 0U);
}

TEST_F(CursorSource, MixesTheSoundOverSeveralFramesByItsOwnRule) {
    Sound{8000, std::vector<int16_t>(50, 16384)}.WriteWave(m_folder / "click.wav");
    const auto stream = Feed(AudioStreamInfo(8000, 1));
    m_pFilter->AddClickVoiceFile(Wide(m_folder / "click.wav").c_str());
    ASSERT_EQ(m_pFilter->Start(), S_OK);
    m_pFilter->Click(0, 0);
    EXPECT_FALSE(LockedFrame<ICaptureStream>(*m_pFilter));

    for (const int mixed : {40, 10, 0}) {
        stream->QueueSound(std::vector<int16_t>(40, 16384), 0);
        std::vector<int16_t> expected(40, 16384);
        std::fill_n(expected.begin(), mixed, 28672);
        EXPECT_THAT(SamplesOf(*LockedFrame<ICaptureStream>(*m_pFilter)), testing::ElementsAreArray(expected));
    }
}

TEST_F(CursorSource, RefusesAShortBitmapAndAllWorkWithoutAnInput) {
    const Image image = Square(kRed);
    --DIGetBitmapInfo(image.get())->biSizeImage;
    EXPECT_EQ(m_pFilter->AddClickAnimationItem(image.get(), 100), S_FALSE);
    EXPECT_EQ(m_pFilter->AddClickAnimationItem(nullptr, 100), S_FALSE);

    // Never given one, and given one that it then lets go.
    for (const bool wasFed : {false, true}) {
        if (wasFed) {
            Feed(VideoStreamInfo(FourCC("BGRA"), 16, 16));
            EXPECT_EQ(m_pFilter->SetInputStream(nullptr), S_OK);
        }
        ComPtr<ICaptureStream> output;
        const HRESULT results[] = {m_pFilter->Init(), m_pFilter->Start(),
                                   m_pFilter->UnlockFrame(m_pFilter->LockFrame()), m_pFilter->Click(0, 0),
                                   m_pFilter->GetOutputStream(output.Put())};
        EXPECT_THAT(results, testing::Each(E_FAIL)) << wasFed;
        EXPECT_EQ(m_pFilter->GetStreamInfo(), nullptr) << wasFed;
    }
}

TEST_F(CursorSource, AFrameLentGoesBackToTheInputThatLentIt) {
    auto first = Feed(VideoStreamInfo(FourCC("BGRA"), 16, 16));
    first->Show(OwnedFrame::Bitmap(16, 16));
    LockedFrame<ICaptureStream> picture(*m_pFilter);
    ASSERT_TRUE(picture);
    Feed(VideoStreamInfo(FourCC("BGRA"), 8, 8))->Show(OwnedFrame::Bitmap(8, 8));
    first.Reset();  // The filter's reference is the last.
    EXPECT_EQ(picture->bmiHeader.biWidth, 16) << "the picture lives while it is lent";
    picture.Unlock();
    const LockedFrame<ICaptureStream> next(*m_pFilter);
    EXPECT_EQ(next->bmiHeader.biWidth, 8) << "the next comes from the new input";
}

TEST_F(CursorSource, AnUnlockFrameThatGivesBackNoLentFrameReachesNoInput) {
    Feed(VideoStreamInfo(FourCC("BGRA"), 16, 16))->Show(OwnedFrame::Bitmap(16, 16));
    MEDIA_FRAME* const picture = m_pFilter->LockFrame();
    ASSERT_TRUE(picture);
    ASSERT_EQ(m_pFilter->UnlockFrame(picture), S_OK);
    EXPECT_EQ(m_pFilter->UnlockFrame(picture), E_FAIL) << "given back twice";
    EXPECT_EQ(m_pFilter->UnlockFrame(nullptr), E_FAIL) << "never lent";
    EXPECT_TRUE(LockedFrame<ICaptureStream>(*m_pFilter)) << "the input lends again";
}

TEST_F(CursorSource, RefusesAnInputThatWouldCloseALoop) {
    const LogWatch log;
    Feed(VideoStreamInfo(FourCC("BGRA"), 16, 16));
    const auto converter = MakeComponent<CColorConverterSource>();
    ASSERT_EQ(converter->SetInputStream(m_pFilter.Get()), S_OK);

    EXPECT_EQ(m_pFilter->SetInputStream(converter.Get()), E_FAIL);
    EXPECT_EQ(m_pFilter->SetInputStream(m_pFilter.Get()), E_FAIL);
    EXPECT_EQ(converter->SetInputStream(converter.Get()), E_FAIL);
    EXPECT_EQ(log.Count("[Cursor-Source] Error: SetInputStream Failed: the input would close a loop"), 2U);
    EXPECT_TRUE(log.Has("[CColorConverterSource] Error: SetInputStream Failed: the input would close a loop"));
    EXPECT_EQ(converter->Start(), S_OK) << "each keeps the input it had";
}

TEST_F(CursorSource, HostThreadsMeetingOnOneFilterBreakNothing) {
    constexpr int kCalls = 300;
    ScriptedDisplays displays;
    ComPtr<ScriptedStream> inputs[2];
    for (auto& input : inputs) {
        input = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("BGRA"), 16, 16));
        input->Show(OwnedFrame::Bitmap(16, 16));
    }
    const Image image = Square(kRed);
    const auto repeated = [&](std::function<void(int)> call) -> std::function<void()> {
        return [&, call] {
            for (int i = 0; i < kCalls; ++i) call(i);
        };
    };
    RunTogether({
        repeated([&](int) { const LockedFrame<ICaptureStream> frame(*m_pFilter); }),
        repeated(
            [&](int i) { EXPECT_EQ(m_pFilter->SetInputStream(i % 3 == 2 ? nullptr : inputs[i % 3].Get()), S_OK); }),
        repeated([&](int i) {
            m_pFilter->Click(i % 16, 0);
            if (i % 50 == 0) m_pFilter->AddClickAnimationItem(image.get(), 10);
            m_pFilter->GetStreamInfo();
        }),
    });
}

}  // namespace
