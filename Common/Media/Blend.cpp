/*
 * Draws a premultiplied image over a 32-bit picture. BlendImage clips the image to the picture and
 * hands each pixel that is left to BlendPixel.
 */
#include "Common/Media/Blend.h"

#include <algorithm>

#include "Common/Media/OwnedFrame.h"

void BlendPixel(uint8_t* pixel, const uint8_t* over) {
    const uint8_t alpha = over[kAlphaByte];
    if (alpha == 0) return;
    if (alpha == UINT8_MAX) {
        std::copy_n(over, kBytesPerPixel, pixel);
        return;
    }
    // The share of the picture that stays: alpha 51 keeps 0.8, so a byte of 100 under an overlay
    // byte of 30 becomes 110.
    const float kept = static_cast<float>(alpha / -255.0) + 1.0F;
    for (int i = 0; i < kAlphaByte; ++i) {
        pixel[i] = static_cast<uint8_t>(std::min(pixel[i] * kept + over[i], 255.0F));
    }
}

void BlendImage(uint8_t* picture, int width, int height, const Overlay& image, Point corner) {
    if (!picture || !image.pixels) return;
    const int64_t left = std::max<int64_t>(corner.x, 0);
    const int64_t top = std::max<int64_t>(corner.y, 0);
    // Zero or negative when the corner lies past the right edge; the loops then draw nothing.
    const int64_t columns = std::min<int64_t>(image.width, width - left);
    const int64_t rows = std::min<int64_t>(image.height, height - top);
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t column = 0; column < columns; ++column) {
            BlendPixel(picture + ((top + row) * width + left + column) * kBytesPerPixel,
                       image.pixels + (row * image.width + column) * kBytesPerPixel);
        }
    }
}
