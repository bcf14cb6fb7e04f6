/*
 * Copies a captured part of the screen into a larger picture, row by row, and sets the alpha of
 * each pixel to 255.
 */
#include "ScreenCapture/CaptureBase/Screenshot.h"

#include <cstring>

#include "Common/Media/Yuv420.h"

namespace {

void CopyOpaque(const uint8_t* __restrict from, uint8_t* __restrict to, ptrdiff_t pixels) {
    constexpr uint32_t kOpaque = 0xFF000000;
    for (ptrdiff_t at = 0; at < pixels * kBytesPerPixel; at += kBytesPerPixel) {
        uint32_t pixel;
        std::memcpy(&pixel, from + at, sizeof pixel);
        pixel |= kOpaque;
        std::memcpy(to + at, &pixel, sizeof pixel);
    }
}

}  // namespace

void CopyScreenshot(const Platform::Screenshot& screenshot, uint8_t* picture, IppiSize size) {
    const IppiRect part = ClipToPicture(screenshot.part, size.width, size.height);
    for (ptrdiff_t row = 0; row < part.height; ++row) {
        // The picture has no padding, so with a width of 100, the part at (10, 2) starts at pixel
        // 210, which is byte 840.
        uint8_t* const target = picture + ((part.y + row) * size.width + part.x) * kBytesPerPixel;
        CopyOpaque(screenshot.pixels + row * screenshot.pitch, target, part.width);
    }
}
