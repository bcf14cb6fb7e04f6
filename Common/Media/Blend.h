// The one rule by which the cursor and the click animations are drawn.
#pragma once

#include <cstdint>

/// Wide enough for sums and differences of any positions that a host can name.
struct Point {
    int64_t x = 0;
    int64_t y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

/// An image to draw: premultiplied B, G, R, A, top row first, without padding. It owns nothing.
struct Overlay {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

/// The index of a pixel's alpha byte.
inline constexpr int kAlphaByte = 3;

/// Blends the overlay's pixel `over` into the four bytes of `pixel`, whose alpha only an opaque one replaces. A colour
/// that is brighter than its alpha allows saturates.
void BlendPixel(uint8_t* pixel, const uint8_t* over);

/// Blends `image` into an unpadded 32-bit picture. A negative coordinate of `corner` counts as 0; what passes the right
/// or the bottom edge is cut.
void BlendImage(uint8_t* picture, int width, int height, const Overlay& image, Point corner);
