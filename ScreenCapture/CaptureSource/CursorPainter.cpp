#include "ScreenCapture/CaptureSource/CursorPainter.h"

#include <algorithm>

namespace {

/// No real cursor at any real scale is larger. It keeps a stream that describes itself wrongly from costing gigabytes.
constexpr int64_t kMaxResizedSide = 2048;

PictureView ViewOf(const OwnedFrame& pixels, int width, int height) {
    return {AV_PIX_FMT_BGRA, width, height, {pixels.data}, {width * kBytesPerPixel}};
}

}  // namespace

void CursorPainter::Refresh(int display) {
    if (m_bForget.exchange(false)) {
        m_server.reset();
        m_followed.reset();
        m_moved = {};
    }
    m_cursor = m_reader->Read();
    if (!m_cursor) return;
    if (!m_server) m_server = m_cursor->server;
    if (m_cursor->server != *m_server) return m_cursor.reset();
    FollowDisplay(display);
}

void CursorPainter::FollowDisplay(int display) {
    const std::vector<Platform::Display>& displays = m_cursor->displays;
    if (!m_followed) {
        if (displays.empty()) return;
        // An unknown display is the main one, to the screen source too.
        const Platform::Display& chosen =
            display >= 0 && display < std::ssize(displays) ? displays[display] : displays.front();
        m_followed = {chosen.id, {chosen.bounds.x, chosen.bounds.y}};
        return;
    }
    // A display that is no longer listed keeps its place, as the screen source keeps it.
    const auto found = std::ranges::find(displays, m_followed->id, &Platform::Display::id);
    if (found != displays.end())
        m_moved = {found->bounds.x - m_followed->corner.x, found->bounds.y - m_followed->corner.y};
}

void CursorPainter::Draw(Canvas& canvas, PointScale scale, Point origin) {
    if (!m_cursor) return;
    const Point corner = CornerOf(*m_cursor, scale);
    canvas.Draw(Resized(ImageOf(*m_cursor), scale), {corner.x - origin.x, corner.y - origin.y});
}

/// The image as it is, if it cannot be resized.
Overlay CursorPainter::Resized(const Overlay& image, PointScale scale) {
    const Point size = scale.ToPixels({image.width, image.height});
    if (size == Point{image.width, image.height} || std::max(size.x, size.y) > kMaxResizedSide) return image;
    const auto width = static_cast<int>(size.x);
    const auto height = static_cast<int>(size.y);

    // A copy, because libswscale's vector code reads past the last pixel.
    m_original.Assign({image.pixels, static_cast<size_t>(image.width) * image.height * kBytesPerPixel});
    m_resized.Resize(static_cast<size_t>(width) * height * kBytesPerPixel);
    if (!m_scaler.Scale(ViewOf(m_original, image.width, image.height), ViewOf(m_resized, width, height))) return image;
    return {m_resized.data, width, height};
}
