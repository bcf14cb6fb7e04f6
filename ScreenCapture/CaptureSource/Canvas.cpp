#include "ScreenCapture/CaptureSource/Canvas.h"

#include <algorithm>
#include <utility>

#include "Common/Media/Yuv420.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureSource/YuvMixer.h"

namespace {

AVPixelFormat DrawableFormat(const MEDIA_FRAME& frame, uint32_t fourcc) {
    // These come in frames of the same shape as the formats that are drawn, with their bytes in another order.
    for (const uint32_t other : {FourCC("ARGB"), FourCC("ABGR"), FourCC("RGBA"), FourCC("RB10"), FourCC("YUY2")}) {
        if (fourcc == other) return AV_PIX_FMT_NONE;
    }
    if (frame.format == IMAGE_FORMAT_BITMAP) {
        const BITMAPINFOHEADER& header = frame.bmiHeader;
        return header.biBitCount == 8 * kBytesPerPixel && header.biHeight > 0 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NONE;
    }
    if (frame.format != IMAGE_FORMAT_PLANES || frame.subFormat == PLANE_FORMAT_NV12) return AV_PIX_FMT_NONE;
    return frame.planes[1] || frame.planes[2] ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_UYVY422;
}

/// An empty view if the frame cannot be drawn into.
PictureView DrawableView(const MEDIA_FRAME& frame, uint32_t fourcc) {
    const PictureView view = PictureView::Of(frame, DrawableFormat(frame, fourcc));
    return view.IsComplete() ? view : PictureView{};
}

bool IsSameMemory(const PictureView& a, const PictureView& b) {
    return std::tie(a.format, a.width, a.height, a.planes, a.pitches) ==
           std::tie(b.format, b.width, b.height, b.planes, b.pitches);
}

}  // namespace

bool Canvas::Begin(const MEDIA_FRAME& frame, uint32_t fourcc) {
    const PictureView previous = std::exchange(m_picture, DrawableView(frame, fourcc));
    // Stamps cannot tell: a screen source gives a YUV picture a new one each time that it is lent.
    const bool isBack = IsSameMemory(previous, m_picture) && HoldsDrawing();
    if (isBack) Wipe();
    m_rows.clear();
    m_before.clear();
    m_after.clear();
    return isBack;
}

void Canvas::End() {
    for (const auto row : m_rows) m_after.insert(m_after.end(), row.begin(), row.end());
}

void Canvas::Draw(const Overlay& image, Point corner) {
    if (!CanDraw() || corner.x >= m_picture.width || corner.y >= m_picture.height) return;
    if (IsRgb()) {
        const auto [visible, at] = CutAtTopLeft(image, corner);
        SaveUnder(visible, at);
        BlendImage(m_picture.planes[0], m_picture.width, m_picture.height, visible, at);
    } else {
        SaveUnder(image, corner);
        MixBGRAtoUYVY422Image(m_picture, image, corner);
    }
}

/// The blend rule would move an image that begins left of or above the picture onto it, to where it does not belong.
std::pair<Overlay, Point> Canvas::CutAtTopLeft(const Overlay& image, Point corner) {
    if (corner.x >= 0 && corner.y >= 0) return {image, corner};
    const int64_t left = std::min<int64_t>(std::max<int64_t>(-corner.x, 0), image.width);
    const int64_t top = std::min<int64_t>(std::max<int64_t>(-corner.y, 0), image.height);
    const auto width = static_cast<int>(image.width - left);
    const auto height = static_cast<int>(image.height - top);
    m_cut.resize(static_cast<size_t>(width) * height * kBytesPerPixel);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* from = image.pixels + ((top + row) * image.width + left) * kBytesPerPixel;
        std::copy_n(from, width * kBytesPerPixel, m_cut.data() + row * width * kBytesPerPixel);
    }
    return {{m_cut.data(), width, height}, {std::max<int64_t>(corner.x, 0), std::max<int64_t>(corner.y, 0)}};
}

void Canvas::SaveUnder(const Overlay& image, Point corner) {
    // From even edges, and a pixel more than the image: enough wherever either mixer puts it.
    const auto evenEdge = [](int64_t edge) { return static_cast<int32_t>(std::max<int64_t>(edge, 0) & ~1); };
    const IppiRect rect = ClipToPicture({evenEdge(corner.x), evenEdge(corner.y), image.width + 1, image.height + 1},
                                        m_picture.width, m_picture.height);
    const auto save = [&](int plane, int top, int rows, int firstByte, int bytes) {
        for (ptrdiff_t y = top; y < top + rows; ++y) {
            const std::span row(m_picture.planes[plane] + y * m_picture.pitches[plane] + firstByte, bytes);
            m_rows.push_back(row);
            m_before.insert(m_before.end(), row.begin(), row.end());
        }
    };
    const bool isPlanar = m_picture.format == AV_PIX_FMT_YUV420P;
    const int pixelBytes = isPlanar ? 1 : IsRgb() ? kBytesPerPixel : 2;
    save(0, rect.y, rect.height, rect.x * pixelBytes, rect.width * pixelBytes);
    if (!isPlanar) return;
    for (const int plane : {1, 2}) save(plane, rect.y / 2, ChromaSize(rect.height), rect.x / 2, ChromaSize(rect.width));
}

bool Canvas::HoldsDrawing() const {
    auto drawn = m_after.begin();
    for (const auto row : m_rows) {
        if (!std::equal(row.begin(), row.end(), drawn)) return false;
        drawn += std::ssize(row);
    }
    return !m_rows.empty();
}

void Canvas::Wipe() {
    // Last to first, since the cursor's rows may have been saved with the animation on them.
    auto saved = m_before.end();
    for (; !m_rows.empty(); m_rows.pop_back()) {
        const auto row = m_rows.back();
        saved -= std::ssize(row);
        std::copy_n(saved, row.size(), row.begin());
    }
}
