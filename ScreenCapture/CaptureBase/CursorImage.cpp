/*
 * Draws the current cursor into a frame or copies its image out for a caller. Both ways go through
 * WithCursor, which reads the cursor under one lock and runs the given function only if there is
 * one; CornerOf then places the image.
 */
#include "ScreenCapture/CaptureBase/CursorImage.h"

#include <algorithm>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"
#include "Interface/Exports.h"

namespace {

/// Calls `use` with the cursor, if there is one. All callers share one reader, and so one connection.
template <class Use>
void WithCursor(Use&& use) {
    static CCritical readerLock;
    // Never destroyed: a host's thread may still be drawing while the process exits.
    static Platform::CursorReader& reader = *Platform::MakeCursorReader().release();

    // Held during `use` as well, so no other thread can call Read while the pixels are being drawn
    // or copied.
    const CSingleLock lock(readerLock);
    if (const auto cursor = reader.Read()) use(*cursor);
}

}  // namespace

Point CornerOf(const Platform::Cursor& cursor, PointScale scale) {
    // The hot spot is taken off before scaling: a cursor at (100, 50) with hot spot (4, 2) gives
    // (96, 48), which is then converted to pixels.
    return scale.ToPixels({cursor.x - cursor.hotX, cursor.y - cursor.hotY});
}

void MACMixImage(uint8_t* frame, int frameWidth, int frameHeight, const uint8_t* image, int imageWidth, int imageHeight,
                 int x, int y) {
    BlendImage(frame, frameWidth, frameHeight, {image, imageWidth, imageHeight}, {x, y});
}

void MixCursorImage(uint8_t* frame, int frameWidth, int frameHeight, float xScale, float yScale) {
    WithCursor([&](const Platform::Cursor& cursor) {
        BlendImage(frame, frameWidth, frameHeight, ImageOf(cursor), CornerOf(cursor, {xScale, yScale}));
    });
}

int CopyFromCursorImage(uint8_t* image, int* x, int* y, int* width, int* height, float xScale, float yScale) {
    // Stays -1 for a null argument, a missing cursor or an image over the capacity; in those cases
    // no output is written.
    int result = -1;
    if (!image || !x || !y || !width || !height) return result;
    WithCursor([&](const Platform::Cursor& cursor) {
        const size_t bytes = static_cast<size_t>(cursor.width) * cursor.height * kBytesPerPixel;
        if (bytes > kCursorImageCapacity) return;
        std::copy_n(cursor.pixels, bytes, image);
        const Point corner = CornerOf(cursor, {xScale, yScale});
        *x = static_cast<int>(corner.x);
        *y = static_cast<int>(corner.y);
        *width = cursor.width;
        *height = cursor.height;
        result = 0;
    });
    return result;
}
