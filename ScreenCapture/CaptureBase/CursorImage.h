// The cursor as an image to draw.
#pragma once

#include "Common/Media/PointScale.h"
#include "Platform/Displays.h"

inline Overlay ImageOf(const Platform::Cursor& cursor) {
    return {cursor.pixels, cursor.width, cursor.height};
}

/// Where the corner of the cursor's image lies, in pixels from the desktop's corner.
Point CornerOf(const Platform::Cursor& cursor, PointScale scale);
