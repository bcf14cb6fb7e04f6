/*
 * Checks the media helpers one by one: lending of frames, splitting of audio into packets, time
 * conversion, cropping, scaling, resampling, opening of inputs and the routing of FFmpeg's log.
 * The log callback of FFmpeg belongs to the whole process, so each log test routes it first, and
 * the last one restores the routing after setting a callback of its own.
 */
#include <gmock/gmock.h>

#include "Common/Media/Encoded.h"
#include "Common/Media/FramePool.h"
#include "Common/Media/Resampler.h"
#include "Common/Media/Scaler.h"
#include "Common/Media/Time.h"
#include "Common/Media/Yuv420.h"
#include "Tests/Support/Locale.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Sound.h"

namespace {

TEST(FramePool, LendsOldestFirstAndNeverMoreThanItsLimit) {
    FramePool pool(2);
    OwnedFrame* first = pool.GetEmptyFrame();
    OwnedFrame* second = pool.GetEmptyFrame();
    EXPECT_EQ(pool.GetEmptyFrame(), nullptr);
    pool.PutFrame(second);
    pool.PutFrame(first);
    EXPECT_EQ(pool.GetFrame(), second);

    MEDIA_FRAME foreign{};
    // One frame is not the pool's, the other is queued and not on loan. Were either taken back,
    // the next request would get a frame instead of null.
    for (MEDIA_FRAME* notOnLoan : {&foreign, static_cast<MEDIA_FRAME*>(first)}) pool.PutEmptyFrame(notOnLoan);
    EXPECT_EQ(pool.GetEmptyFrame(), nullptr);

    pool.DropQueued();
    EXPECT_EQ(pool.GetFrame(), nullptr);
    pool.PutEmptyFrame(second);
    EXPECT_EQ(pool.GetEmptyFrame(), first);
    EXPECT_EQ(pool.GetEmptyFrame(), second);
}

TEST(SplitPackets, SpacesPacketsEvenlyAndStaysInsideTheFrame) {
    auto frame = OwnedFrame::Audio(48000, 2, 150);
    frame.pts = 1000;
    frame.duration = 200;
    // The first number is the count of packets, the others are their sizes; an empty list stands
    // for a null pointer.
    const auto split = [&](std::vector<int> sizes) {
        std::vector<std::tuple<ptrdiff_t, size_t, int64_t>> packets;
        for (const auto& [bytes, pts] : SplitPackets(frame, sizes.empty() ? nullptr : sizes.data())) {
            packets.emplace_back(bytes.data() - frame.audio.data, bytes.size(), pts);
        }
        return packets;
    };
    using testing::ElementsAre, testing::FieldsAre;
    EXPECT_THAT(split({}), ElementsAre(FieldsAre(0, 150, 1000)));
    // Three packets share 200 ticks, so they start at 1000, 1067 and 1134. The empty one yields
    // nothing but keeps its place in time.
    EXPECT_THAT(split({3, 100, 0, 50}), ElementsAre(FieldsAre(0, 100, 1000), FieldsAre(100, 50, 1134)));
    // The negative size is skipped, and the 51 bytes after the first 100 would end at 151, beyond
    // the 150 of the frame.
    EXPECT_THAT(split({3, -9, 100, 51}), ElementsAre(FieldsAre(0, 100, 1067)));
    EXPECT_THAT(split({0}), ElementsAre());
}

TEST(Time, SampleCountsStayExactForYears) {
    constexpr int64_t kSeconds = int64_t{86400} * 365 * 10;
    // Samples times ticks per second exceed 10^20 here, more than 64 bits hold. One sample lasts
    // between 226 and 227 ticks, and the fraction is dropped.
    EXPECT_EQ(SamplesToTicks(kSeconds * 44100 + 1, 44100), kSeconds * kTicksPerSecond + 226);
    EXPECT_EQ(TicksToSamples(kSeconds * kTicksPerSecond + 227, 44100), kSeconds * 44100 + 1);
}

TEST(CropAndScale, ReadsOnlyWhatLiesInsideThePicture) {
    // Black, but for a 4 by 4 corner at the bottom right.
    const auto source = OwnedFrame::Yuv420(16, 12);
    for (int y = 8; y < 12; ++y) std::fill_n(source.planes[0] + y * 16 + 12, 4, 200);
    for (int y = 4; y < 6; ++y) std::fill_n(source.planes[1] + y * 8 + 6, 2, 90);

    // Sizes that reach past the edge are cut to the picture, even where x plus width would
    // overflow an int. Black luma (16) blended in from a neighbour would pull a value below 200.
    for (const IppiRect region :
         {IppiRect{12, 8, 4, 4}, {12, 8, INT32_MAX, INT32_MAX}, {13, 9, 3, 3}, {15, 11, 9, 9}}) {
        const auto target = OwnedFrame::Yuv420(7, 5);
        ASSERT_TRUE(CropAndScale(source, region, target));
        EXPECT_THAT(std::vector(target.planes[0], target.planes[0] + 7 * 5), testing::Each(200));
        EXPECT_THAT(std::vector(target.planes[1], target.planes[1] + 4 * 3), testing::Each(90));
        EXPECT_THAT(std::vector(target.planes[2], target.planes[2] + 4 * 3), testing::Each(128));
    }
    EXPECT_FALSE(CropAndScale(source, {16, 0, 4, 4}, OwnedFrame::Yuv420(2, 2)));
    EXPECT_FALSE(CropAndScale(source, {-9, 0, 4, 4}, OwnedFrame::Yuv420(2, 2)));
}

TEST(Scaler, BringsRedBackToTheLastColumnAndRefusesAPictureThatLies) {
    const auto yuv = OwnedFrame::Yuv420(22, 2);
    // Red in limited-range BT.709. Read as such it gives 255; read as BT.601 the same numbers give
    // 1.164 * (63 - 16) + 1.596 * (240 - 128), about 233.
    std::fill_n(yuv.planes[0], 44, 63);
    std::fill_n(yuv.planes[1], 11, 102);
    std::fill_n(yuv.planes[2], 11, 240);
    auto rgb = OwnedFrame::Bitmap(22, 2);
    const auto lastRed = [&] { return rgb.bits[rgb.bmiHeader.biSizeImage - 2]; };

    Scaler scaler;
    ASSERT_TRUE(scaler.Scale(PictureView::Of(yuv, AV_PIX_FMT_YUV420P, true), PictureView::Of(rgb, AV_PIX_FMT_BGRA)));
    EXPECT_EQ(lastRed(), 255);
    ASSERT_TRUE(scaler.Scale(PictureView::Of(yuv, AV_PIX_FMT_YUV420P), PictureView::Of(rgb, AV_PIX_FMT_BGRA)));
    EXPECT_NEAR(lastRed(), 233, 1);

    EXPECT_FALSE(scaler.Scale(PictureView::Of(yuv, AV_PIX_FMT_UYVY422), PictureView::Of(rgb, AV_PIX_FMT_BGRA)));
    --rgb.bmiHeader.biSizeImage;
    EXPECT_FALSE(scaler.Scale(PictureView::Of(rgb, AV_PIX_FMT_BGRA), PictureView::Of(yuv, AV_PIX_FMT_YUV420P)));
}

TEST(Resampler, JoinsBlocksOfAnySizeWithoutASeam) {
    Resampler resampler;
    EXPECT_LT(resampler.Open({0, 1}, AV_SAMPLE_FMT_S16, {44100, 2}), 0);
    ASSERT_EQ(resampler.Open({48000, 1}, AV_SAMPLE_FMT_S16, {44100, 2}), 0);

    const Sound tone = Sound::Tone(48000, 440, 0.5, 1);
    std::vector<int16_t> converted;
    for (size_t at = 0, size = 1; at < tone.samples.size(); at += size, size += 37) {
        resampler.Convert(std::span(tone.samples).subspan(at, std::min(size, tone.samples.size() - at)), converted);
    }
    // The converter holds back some samples for its filter; without this the count below would
    // fall short.
    resampler.Flush(converted);

    const Sound result = Sound::FirstChannel(44100, 2, converted);
    EXPECT_NEAR(result.samples.size(), 44100, 1);
    EXPECT_GT(result.LevelAt(440), 0.3);
    EXPECT_LT(result.Between(0.01, 0.99).LargestBreak(440), 0.001);
}

TEST(FfmpegInput, TakesAPathForAFileAndNeverForAProtocol) {
    const TempFolder folder;
    Sound::Tone(8000, 440, 0.5, 0.1).WriteWave(folder / "a.wav");
    AVPtr<AVFormatContext> input;
    EXPECT_EQ(OpenInput(Wide(folder / "a.wav"), input), 0);
    // The file exists, so the concat protocol would open it; as a mere path the whole text names
    // nothing.
    EXPECT_EQ(OpenInput(L"concat:" + Wide(folder / "a.wav"), input), AVERROR(ENOENT));
}

TEST(FfmpegLog, GoesIntoOursAtItsLevelAndNeverToStandardError) {
    RouteFfmpegLog();
    const LogWatch log;
    const DecimalCommaLocale host;
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_WARNING, "codec timebase is very high\n");
    av_log(nullptr, AV_LOG_INFO, "Qavg: %.3f\n", 2.5);
    // Ends without a line break, so it has to wait for the next call and be logged with it as one
    // line.
    av_log(nullptr, AV_LOG_ERROR, "could not write %d bytes", 7);
    av_log(nullptr, AV_LOG_ERROR, " of the trailer\n");
    av_log(nullptr, AV_LOG_INFO, "Output #0, mov\n");
    av_log(nullptr, AV_LOG_DEBUG, "a detail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(log.Count("Warn: [FFmpeg] codec timebase is very high\n"), 1U) << log.Text();
    EXPECT_EQ(log.Count("Error: [FFmpeg] could not write 7 bytes of the trailer\n"), 1U);
    EXPECT_EQ(log.Count("Info: [FFmpeg] Output #0, mov\n"), 1U);
    EXPECT_EQ(log.Count("Info: [FFmpeg] Qavg: 2.500\n"), 1U) << "numbers as the C locale writes them";
    EXPECT_FALSE(log.Has("a detail"));
}

TEST(FfmpegLog, CutsALongMessageAndKeepsTheNextOnItsOwnLine) {
    RouteFfmpegLog();
    const LogWatch log;
    // The cut loses the line break at the end, yet the next message must not be joined to this
    // one.
    av_log(nullptr, AV_LOG_ERROR, "%s\n", std::string(5000, 'x').c_str());
    av_log(nullptr, AV_LOG_ERROR, "the next one\n");
    EXPECT_EQ(log.Count("Error: [FFmpeg] the next one\n"), 1U) << log.Text();
}

std::atomic<int> g_hostMessages = 0;

TEST(FfmpegLog, LeavesALogThatTheHostSetsLaterToTheHost) {
    // Each component that keeps time routes the log again as it is made, and the library gives it back as it unloads.
    RouteFfmpegLog();
    // Lower levels are more severe, so only errors and worse are counted.
    av_log_set_callback([](void*, int level, const char*, va_list) { g_hostMessages += level <= AV_LOG_ERROR; });
    const LogWatch log;
    for (const auto& step : {RouteFfmpegLog, RestoreFfmpegLog}) {
        step();
        av_log(nullptr, AV_LOG_ERROR, "for the host\n");
    }
    EXPECT_EQ(g_hostMessages, 2);
    EXPECT_FALSE(log.Has("for the host")) << log.Text();

    // RouteFfmpegLog leaves a host's callback in place, so the default has to return first.
    av_log_set_callback(av_log_default_callback);
    RouteFfmpegLog();
}

}  // namespace
