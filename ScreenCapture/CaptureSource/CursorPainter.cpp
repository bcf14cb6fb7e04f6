#include "ScreenCapture/CaptureSource/CursorPainter.h"

namespace {

/// No real cursor at any real scale is larger. It keeps a stream that describes itself wrongly from costing gigabytes.
constexpr int64_t kMaxResizedSide = 2048;

PictureView ViewOf(const OwnedFrame& pixels, int width, int height) {
    return {AV_PIX_FMT_BGRA, width, height, {pixels.data}, {width * kBytesPerPixel}};
}

}  // namespace

void CursorPainter::Refresh() {
    if (m_bForget.exchange(false)) m_server.reset();
    m_cursor = m_reader->Read();
    if (!m_cursor) return;
    if (!m_server) m_server = m_cursor->server;
    if (m_cursor->server != *m_server) m_cursor.reset();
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
