// A 1080p screen picture to BT.709 4:2:0: our loop, and libswscale as the ffmpeg tool would use it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/Scaler.h"
#include "Interface/Companions.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The generator starts from its default seed at each call, so both benchmarks below convert the
// same noise. Noise also leaves no flat areas that could flatter either converter.
OwnedFrame NoisyScreen() {
    auto screen = OwnedFrame::Bitmap(kWidth, kHeight);
    std::generate_n(screen.bits, screen.bmiHeader.biSizeImage, std::minstd_rand());
    return screen;
}

void Ours(benchmark::State& state) {
    const auto screen = NoisyScreen();
    // Source and destination are allocated before the loop, so the timings hold conversion alone.
    const auto picture = OwnedFrame::Yuv420(kWidth, kHeight);
    while (state.KeepRunning()) ippRGB32ToYUV420CSC709(screen.bits, picture.planes[0], kWidth, kHeight);
}
BENCHMARK(Ours)->Unit(benchmark::kMillisecond);

void Libswscale(benchmark::State& state) {
    const auto screen = NoisyScreen();
    const auto picture = OwnedFrame::Yuv420(kWidth, kHeight);
    // One scaler serves the whole run, so whatever it keeps between calls is set up once.
    Scaler scaler;
    while (state.KeepRunning()) {
        if (!scaler.Scale(PictureView::Of(screen, AV_PIX_FMT_BGRA),
                          PictureView::Of(picture, AV_PIX_FMT_YUV420P, true))) {
            // After this, KeepRunning returns false, so a refusal ends the run as an error and not
            // as a fast time.
            state.SkipWithError("libswscale refused");
        }
    }
}
BENCHMARK(Libswscale)->Unit(benchmark::kMillisecond);

}  // namespace
