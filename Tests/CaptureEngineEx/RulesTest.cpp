/*
 * Checks the engine's rules without running an engine: bitrate and crop, the cutting and throwing
 * of sound around pauses, and the merging of mouse records. Several tests are tables of input and
 * expected result. Restamp plays the caller of the pause gate, and WriteOut the picture with which
 * a mouse record is written.
 */
#include <random>

#include "ScreenCapture/CaptureEngineEx/AudioRules.h"
#include "ScreenCapture/CaptureEngineEx/MouseRecord.h"
#include "ScreenCapture/CaptureEngineEx/VideoRules.h"
#include "Tests/CaptureEngineEx/EngineFixture.h"

namespace {

TEST(VideoRules, TheBitrateFollowsSizeRateAndQuality) {
    const struct {
        int width, height;
        double rate;
        CaptureQuality quality;
        int32_t bitrate;
    } cases[] = {
        {1920, 1080, 30, CAPTURE_QUALITY_NORMAL, 6'220'800},    {1280, 720, 30, CAPTURE_QUALITY_NORMAL, 4'147'200},
        {1281, 720, 30, CAPTURE_QUALITY_NORMAL, 2'766'960},     {1280, 721, 30, CAPTURE_QUALITY_NORMAL, 2'768'640},
        {1920, 1080, 30, CAPTURE_QUALITY_LOWER, 4'147'200},     {2560, 1440, 60, CAPTURE_QUALITY_HIGHER, 33'177'600},
        {INT32_MAX, 99, 60, CAPTURE_QUALITY_HIGHER, INT32_MAX},
    };
    // Normal quality gives 0.1 bit per pixel: 1920 * 1080 * 30 * 0.1 = 6'220'800. At 1280 by 720
    // it is 0.15, which one pixel more in either direction loses. Lower takes two thirds, higher
    // one and a half times, and the result stops at INT32_MAX.
    for (const auto& c : cases) EXPECT_EQ(HardwareBitrate(c.width, c.height, c.rate, c.quality), c.bitrate);
}

TEST(VideoRules, ACropIsRoundedToEvenAndNeverLeavesThePicture) {
    const std::pair<tagRECT, tagRECT> rounded[] = {
        {{}, {}},
        {{0, 0, 1919, 1079}, {0, 0, 1919, 1079}},
        {{0, 0, 1920, 1080}, {0, 0, 1919, 1079}},
        {{1, 2, 11, 11}, {1, 2, 10, 11}},
    };
    for (const auto& [crop, even] : rounded) EXPECT_EQ(EvenCrop(crop), even) << crop.right;

    constexpr tagRECT kAll{0, 0, 99, 49};
    const std::pair<tagRECT, tagRECT> kept[] = {
        {{}, kAll},
        {{10, 5, 29, 24}, {10, 5, 29, 24}},
        {{10, 5, 109, 54}, kAll},
        {{90, -5, 119, 9}, {90, 0, 99, 9}},
        {{100, 0, 119, 9}, kAll},
        {{20, 20, 10, 10}, kAll},
        {{INT32_MIN, 0, INT32_MAX, 9}, {0, 0, 99, 9}},
    };
    // An empty, reversed or outlying crop keeps the whole picture, and so does a shifted one of
    // exactly its size: 10 to 109 is 100 wide. The width of the last crop does not fit into 32
    // bits.
    for (const auto& [crop, inside] : kept) EXPECT_EQ(KeptByCrop(crop, 100, 50), inside) << crop.left;
}

TEST(AudioRules, AFrameIsCutAtAWholeSample) {
    auto frame = OwnedFrame::Audio(44100, 2, 7056);
    frame.pts = 1'000'000;
    frame.duration = 400'000;
    // The frame is 1764 samples of 4 bytes, 40 ms. The cut is 25 ms in, at sample 1102.5, so 1102
    // * 4 = 4408 bytes go, while the stamp is exactly the time asked for. A time before the frame
    // or at its end leaves it whole.
    const MEDIA_FRAME cut = CutBefore(frame, 1'250'000);
    EXPECT_EQ(cut.audio.data - frame.audio.data, 4408);
    EXPECT_EQ(cut.audio.size, 7056 - 4408);
    EXPECT_EQ(cut.pts, 1'250'000);
    EXPECT_EQ(cut.duration, 150'000);
    for (const int64_t time : {900'000, 1'400'000}) EXPECT_EQ(CutBefore(frame, time).audio.size, 7056);
}

_ZR_PAUSE_INFO PauseOf(int startMs, int endMs) {
    return {startMs * kMs, endMs * kMs, (endMs - startMs) * kMs};
}

/// Frames of 40 ms from 0 on, each handled `delay` after its end: the new stamp of each, or -1 if it is thrown.
std::vector<int64_t> Restamp(const std::vector<_ZR_PAUSE_INFO>& pauses, int frames, int delayMs) {
    constexpr int64_t kFrame = 40 * kMs;
    PauseGate gate;
    std::vector<int64_t> stamps;
    for (int64_t begin = 0; begin < frames * kFrame; begin += kFrame) {
        const int64_t now = begin + kFrame + delayMs * kMs;
        std::vector<_ZR_PAUSE_INFO> known;
        // The gate is given only pauses that it has not passed yet and that have begun by now; one
        // still open has no end.
        for (const auto& pause : std::span(pauses).subspan(gate.PausesPassed())) {
            if (pause.start <= now) known.push_back(pause.end <= now ? pause : _ZR_PAUSE_INFO{pause.start});
        }
        // This call can change PausedTotal, so it must come before the stamp is computed.
        const bool thrown = gate.CheckIsNeedThrowFrame(ToTicks(begin), ToTicks(kFrame), known, now);
        stamps.push_back(thrown ? -1 : (begin - gate.PausedTotal()) / kMs);
    }
    return stamps;
}

TEST(AudioRules, ThePauseDecisionGoesByTheFramesStamps) {
    const struct {
        const char* what;
        std::vector<_ZR_PAUSE_INFO> pauses;
        int delayMs;
        std::vector<int64_t> stamps;
    } cases[] = {
        {"both edges are thrown", {PauseOf(50, 130)}, 1, {0, -1, -1, -1, 80, 120}},
        {"handled after the pause, its first edge is kept", {PauseOf(50, 130)}, 500, {0, 40, -1, -1, 80, 120}},
        {"the last edge is thrown whatever was before", {PauseOf(70, 90)}, 500, {0, 40, -1, 100, 140, 180}},
        {"too little was thrown, so one more is", {PauseOf(50, 60)}, 1, {0, 40, -1, 110, 150, 190}},
        {"a surplus keeps the next edge", {PauseOf(50, 90), PauseOf(190, 400)}, 1, {0, -1, -1, 80, 120, -1}},
        {"one frame passes two", {PauseOf(40, 50), PauseOf(60, 70)}, 1, {-1, -1, 60, 100, 140, 180}},
    };
    // In the first case the frame at 40 is handled at 81 ms, while the pause from 50 is still
    // open, and is thrown, as are 80 and 120. The pause took 80 ms, so 160 becomes 80. Handled 500
    // ms late, the frame at 40 finds the pause over and is kept.
    for (const auto& c : cases) EXPECT_EQ(Restamp(c.pauses, 6, c.delayMs), c.stamps) << c.what;
}

TEST(AudioRules, TimesNeverRunBackwardsWhateverThePauses) {
    std::mt19937 random(1);
    std::vector<_ZR_PAUSE_INFO> pauses;
    for (int end = 0; end < 40'000;) {
        const int start = end + static_cast<int>(random() % 150);
        end = start + static_cast<int>(random() % 150);
        pauses.push_back(PauseOf(start, end));
    }
    for (const int delayMs : {1, 30, 400}) {
        auto stamps = Restamp(pauses, 1000, delayMs);
        std::erase(stamps, -1);
        EXPECT_GT(stamps.size(), 300U);
        // greater_equal also finds equal neighbours, so the stamps must strictly rise.
        EXPECT_EQ(std::ranges::adjacent_find(stamps, std::greater_equal()), stamps.end());
    }
}

/// What a picture would get written, without the address that comes with a shape.
Bytes WriteOut(MouseRecord& record) {
    const auto pending = BytesOf(*record.Pending());
    Bytes bytes(pending.begin(), pending.end());
    if (bytes.size() >= 44) std::fill_n(&bytes[36], 8, 0);
    record.MarkWritten();
    return bytes;
}

TEST(MouseRecord, AShapeAndAnEventAreWrittenExactlyOnce) {
    MouseRecord record;
    EXPECT_EQ(record.Pending(), nullptr);
    for (const uint32_t length : {4096, 3 << 20}) {
        const Bytes shape(length, 7);
        record.Collect(MouseBytes(1, 9, shape));
        // No picture was written between the two records, so the first one's event and shape must
        // go out with the second one's position. After that both are used up.
        record.Collect(MouseBytes(2, 0, {}, length));
        EXPECT_EQ(WriteOut(record), MouseBytes(2, 9, shape));
        const Bytes again = WriteOut(record);
        EXPECT_EQ(Bytes(again.begin(), again.begin() + 44), MouseBytes(2));
    }

    record.Collect(MouseBytes(3, 0, Bytes(16, 7)));
    record.Collect(MouseBytes(4));
    EXPECT_EQ(WriteOut(record), MouseBytes(4)) << "an empty shape replaces the saved one";
}

TEST(MouseRecord, AShortRecordPassesUnchangedAndLosesNothing) {
    MouseRecord record;
    const Bytes shape(16, 7);
    record.Collect(MouseBytes(1, 9, shape));
    for (const size_t size : {0, 10, 43}) {
        record.Collect(Bytes(size, 0xFF));
        for (int picture = 0; picture < 2; ++picture) EXPECT_EQ(WriteOut(record), Bytes(size, 0xFF));
    }
    // The short records must not have cost the saved event and shape: this one claims the shape's
    // length, 16, and gets both.
    record.Collect(MouseBytes(2, 0, {}, 16));
    EXPECT_EQ(WriteOut(record), MouseBytes(2, 9, shape));
}

}  // namespace
