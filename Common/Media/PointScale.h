// From screen points to the pixels of a stream's pictures.
#pragma once

#include "Common/Media/Blend.h"
#include "Interface/Frames.h"

/// Pixels per screen point. 0 or less on an axis leaves it unscaled.
struct PointScale {
    float x = 0;
    float y = 0;

    /// The scale of a stream's pictures. Unscaled if they are as wide as the captured area, or if that is not known.
    static PointScale Of(const StreamInfo& info);

    /// Truncated toward zero, and kept within 32 bits.
    Point ToPixels(Point points) const;
};

/// Pixels per point along one axis; 0 if there are as many of each, or no points.
float ScaleOfAxis(int pixels, int points);
