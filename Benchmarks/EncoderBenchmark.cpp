// The encoder plug-ins: processor time for each picture of a scrolling page, and for each second of sound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"

namespace {

/// Lines of marks that are about as hard to encode as text.
OwnedFrame Page(int width, int height) {
    constexpr int kCell = 16;
    constexpr int kKindsOfMark = 40;
    auto page = OwnedFrame::Yuv420(width, height);
    for (int y = 0; y < height; ++y) {
        std::mt19937 line(y / kCell);
        for (int x = 0; x < width; x += kCell / 2) {
            // The product spreads the kind, 0 to 39, over 64 bits that serve as a bitmap. Kind 0
            // stays zero and leaves a blank, like a space.
            const uint64_t mark = (line() % kKindsOfMark) * 0x9E3779B97F4A7C15;
            for (int i = 0; i < kCell / 2; ++i) {
                const bool isInk = y % kCell < 12 && i < 6 && (mark >> (y % kCell / 2 * 6 + i) & 1);
                // Black and white in limited-range luma. The width must be a multiple of 8, as
                // 1920 and 3840 are, or the last cell would run into the next line.
                page.planes[0][y * width + x + i] = isInk ? 16 : 235;
            }
        }
    }
    return page;
}

void H264(benchmark::State& state) {
    constexpr int kRowsPerPicture = 4;
    const int height = static_cast<int>(state.range(0));
    const int width = height * 16 / 9;
    const EncodeParam param{.video = {.width = width, .height = height, .frameRate = double(state.range(1))}};
    const EncoderItem& item = *FindEncoderInfo(nullptr, FourCC("C264"));
    void* const encoder = item.fnInit(item.fourcc, &param);

    const auto page = Page(width, 3 * height);
    // A view into the page, which must therefore outlive the loop. Just the luma pointer moves
    // with the scrolling.
    MEDIA_FRAME picture = page;
    picture.height = height;
    for (int top = 0; state.KeepRunning(); top = (top + kRowsPerPicture) % (2 * height)) {
        picture.planes[0] = page.planes[0] + top * width;
        MEDIA_FRAME* packet = nullptr;
        item.fnEncode(encoder, &picture, &packet, nullptr);
    }
    item.fnClose(encoder);
}
// The arguments are height and frame rate. Process time includes the threads that an encoder
// starts for itself.
BENCHMARK(H264)
    ->Args({1080, 30})
    ->Args({1080, 60})
    ->Args({2160, 30})
    ->Iterations(240)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

/// At the bit rate that the engine asks for.
void Sound(benchmark::State& state, uint32_t codec, int noiseLevel) {
    constexpr int kRate = 48000;
    const EncodeParam param{.audio = {.sampleRate = kRate, .channels = 2, .audioBitrate = 512'000}};
    const EncoderItem& item = *FindEncoderInfo(nullptr, codec);
    void* const encoder = item.fnInit(codec, &param);

    auto second = OwnedFrame::Audio(kRate, 2, kRate * 2 * sizeof(int16_t));
    std::mt19937 random;
    // Level 0 makes every sample zero, which is the silent case. The samples are drawn once,
    // outside the timing.
    std::ranges::generate(SamplesOf(second),
                          [&] { return std::uniform_int_distribution(-noiseLevel, noiseLevel)(random); });
    // The same second is encoded again and again, but its time moves on, so the encoder sees one
    // continuous stream.
    for (second.pts = 0; state.KeepRunning(); second.pts += kTicksPerSecond) {
        MEDIA_FRAME* packets = nullptr;
        item.fnEncode(encoder, &second, &packets, nullptr);
    }
    item.fnClose(encoder);
}
BENCHMARK_CAPTURE(Sound, AacSilence, FourCC("AAC "), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sound, AacNoise, FourCC("AAC "), 3000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sound, Mp3Noise, FourCC("MP3 "), 3000)->Unit(benchmark::kMillisecond);

}  // namespace
