/*
 * Lays a BGRA image over a YUV picture two pixels at a time: PairAt finds the bytes of a pair, and
 * MixPair turns them into BGRA, blends them and writes the result back through the references in
 * Pair.
 */
#include "ScreenCapture/CaptureSource/YuvMixer.h"

#include <algorithm>

#include "Common/Media/OwnedFrame.h"

namespace {

/// Two neighbouring pixels of the picture.
struct Pair {
    uint8_t& y0;
    uint8_t& y1;
    uint8_t& u;
    uint8_t& v;
};

using Bgra = std::array<uint8_t, kBytesPerPixel>;

// The cast cuts off the fraction before the limits apply, so 116.9 becomes 116.
uint8_t Limited(double value, int lowest, int highest) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(value), lowest, highest));
}

Bgra ToBgra(int y, int u, int v) {
    return {Limited(y + 1.816 * (u - 128), 0, 255), Limited(y - 0.459 * (v - 128) - 0.183 * (u - 128), 0, 255),
            Limited(y + 1.54 * (v - 128), 0, 255)};
}

uint8_t LumaOf(const Bgra& pixel) {
    return Limited(0.2126 * pixel[2] + 0.7152 * pixel[1] + 0.0722 * pixel[0], 16, 235);
}

void MixPair(const Pair& pair, const uint8_t* over) {
    // A fully transparent pair is left alone, because the way to BGRA and back rounds and clamps,
    // and would alter the picture.
    if (over[kAlphaByte] == 0 && over[kBytesPerPixel + kAlphaByte] == 0) return;
    Bgra left = ToBgra(pair.y0, pair.u, pair.v);
    Bgra right = ToBgra(pair.y1, pair.u, pair.v);
    BlendPixel(left.data(), over);
    BlendPixel(right.data(), over + kBytesPerPixel);

    const int blue = left[0] + right[0];
    const int green = left[1] + right[1];
    const int red = left[2] + right[2];
    pair.y0 = LumaOf(left);
    pair.y1 = LumaOf(right);
    // The sums hold two pixels, so the factor 0.5 averages them and turns 256 into the neutral
    // 128. Two pure blue pixels sum to 510: U comes to 258.3 and is held at 240, V comes to 116.
    pair.u = Limited((-0.117 * red - 0.394 * green + 0.511 * blue + 256.0) * 0.5, 16, 240);
    pair.v = Limited((0.511 * red - 0.464 * green - 0.047 * blue + 256.0) * 0.5, 16, 240);
}

Pair PairAt(const PictureView& picture, int64_t x, int64_t y) {
    const auto rowOf = [&](int plane, int64_t row) { return picture.planes[plane] + row * picture.pitches[plane]; };
    if (picture.format == AV_PIX_FMT_UYVY422) {
        // Bytes run U, Y, V, Y, and x must be even: x = 6 starts at byte 12, so u is 12, y0 13, v
        // 14 and y1 15.
        uint8_t* const bytes = rowOf(0, y) + 2 * x;
        return {bytes[1], bytes[3], bytes[0], bytes[2]};
    }
    return {rowOf(0, y)[x], rowOf(0, y)[x + 1], rowOf(1, y / 2)[x / 2], rowOf(2, y / 2)[x / 2]};
}

}  // namespace

void MixBGRAtoUYVY422Image(const PictureView& picture, const Overlay& image, Point corner) {
    const Point skipped{std::max<int64_t>(-corner.x, 0), std::max<int64_t>(-corner.y, 0)};
    // A corner.x of 7 moves to 6; one of -5 skips five image columns and starts at 0.
    const int64_t left = (corner.x + skipped.x) & ~1;
    const int64_t top = picture.format == AV_PIX_FMT_UYVY422 ? corner.y + skipped.y : (corner.y + skipped.y) & ~1;
    const int64_t columns = std::min(image.width - skipped.x, picture.width - left);
    const int64_t rows = std::min(image.height - skipped.y, picture.height - top);

    for (int64_t row = 0; row < rows; ++row) {
        // With 5 columns the pairs start at 0 and 2. For an image far outside the picture, columns
        // or rows fall below 1 and nothing is drawn.
        for (int64_t column = 0; column + 1 < columns; column += 2) {
            const int64_t pixel = (skipped.y + row) * image.width + skipped.x + column;
            MixPair(PairAt(picture, left + column, top + row), image.pixels + pixel * kBytesPerPixel);
        }
    }
}
