// The cursor as an image to draw, and the way from screen points to the pixels of a picture.
#pragma once

#include "Common/Media/Blend.h"
#include "Platform/Displays.h"

/// Pixels per screen point. 0 or less on an axis leaves it unscaled.
struct PointScale {
    float x = 0;
    float y = 0;

    /// The scale of a stream's pictures. Unscaled if they are as wide as the captured area, or if that is not known.
    static PointScale Of(const StreamInfo& info);

    /// Truncated toward zero.
    Point ToPixels(Point points) const;
};

/// Pixels per point along one axis; 0 if there are as many of each, or no points.
float ScaleOfAxis(int pixels, int points);

inline Overlay ImageOf(const Platform::Cursor& cursor) {
    return {cursor.pixels, cursor.width, cursor.height};
}

/// Where the corner of the cursor's image lies, in pixels from the desktop's corner.
Point CornerOf(const Platform::Cursor& cursor, PointScale scale);
