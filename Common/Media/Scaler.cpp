#include "Common/Media/Scaler.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "Common/Media/OwnedFrame.h"

namespace {

/// JPEG's pixel formats as libswscale wants them told: the plain format, and the full range apart from it.
AVPixelFormat WithoutRange(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        default: return format;
    }
}

bool IsFullRange(const PictureView& view) {
    return WithoutRange(view.format) != view.format || view.format == AV_PIX_FMT_GRAY8;
}

bool IsRgb(const PictureView& view) {
    return (av_pix_fmt_desc_get(view.format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

/// libswscale does this with aligned stores whatever the target, and so crashes on most widths.
bool SplitChroma(const PictureView& nv12, const PictureView& yuv420) {
    return libyuv::NV12ToI420(nv12.planes[0], nv12.pitches[0], nv12.planes[1], nv12.pitches[1], yuv420.planes[0],
                              yuv420.pitches[0], yuv420.planes[1], yuv420.pitches[1], yuv420.planes[2],
                              yuv420.pitches[2], nv12.width, nv12.height) == 0;
}

}  // namespace

PictureView PictureView::Of(const MEDIA_FRAME& frame, AVPixelFormat format, bool bt709) {
    PictureView view{.format = format, .bt709 = bt709};
    if (frame.format == IMAGE_FORMAT_PLANES) {
        view.width = frame.width;
        view.height = frame.height;
        std::copy_n(frame.planes, 3, view.planes.begin());
        std::copy_n(frame.pitches, 3, view.pitches.begin());
    } else if (frame.format == IMAGE_FORMAT_BITMAP) {
        const BITMAPINFOHEADER& header = frame.bmiHeader;
        const int64_t height = std::abs(int64_t{header.biHeight});
        const int64_t pitch = int64_t{header.biWidth} * (header.biBitCount / 8);
        if (!IsPictureSize(header.biWidth, height) || header.biSizeImage < pitch * height) return view;
        view.width = header.biWidth;
        view.height = static_cast<int>(height);
        view.planes[0] = frame.bits;
        view.pitches[0] = static_cast<int>(pitch);
    }
    return view;
}

PictureView PictureView::Of(const AVFrame& frame) {
    PictureView view{static_cast<AVPixelFormat>(frame.format), frame.width, frame.height};
    std::copy_n(frame.data, 4, view.planes.begin());
    std::copy_n(frame.linesize, 4, view.pitches.begin());
    return view;
}

bool PictureView::IsComplete() const {
    int rowBytes[4] = {};
    if (!IsPictureSize(width, height) || av_image_fill_linesizes(rowBytes, format, width) < 0) return false;
    for (size_t i = 0; i < planes.size(); ++i) {
        if (rowBytes[i] > 0 && (!planes[i] || std::abs(pitches[i]) < rowBytes[i])) return false;
    }
    return true;
}

PictureView PictureView::Flipped() const {
    PictureView flipped = *this;
    if (planes[0]) flipped.planes[0] += ptrdiff_t{pitches[0]} * (height - 1);
    flipped.pitches[0] = -pitches[0];
    return flipped;
}

bool Scaler::Scale(const PictureView& source, const PictureView& target) {
    if (!source.IsComplete() || !target.IsComplete()) return false;
    if (source.format == AV_PIX_FMT_NV12 && target.format == AV_PIX_FMT_YUV420P && source.width == target.width &&
        source.height == target.height) {
        return SplitChroma(source, target);
    }
    return Prepare(source, target) && sws_scale(m_context.get(), source.planes.data(), source.pitches.data(), 0,
                                                source.height, target.planes.data(), target.pitches.data()) > 0;
}

bool Scaler::Prepare(const PictureView& source, const PictureView& target) {
    const auto shapeOf = [](const PictureView& view) {
        return Shape{view.format, view.width, view.height, view.bt709};
    };
    const std::pair shapes{shapeOf(source), shapeOf(target)};
    if (m_context && shapes == m_shapes) return true;

    // The quick way to RGB is off by several steps, and leaves the last columns of some widths unwritten.
    const int precision = IsRgb(target) ? SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : 0;
    m_context.reset(sws_getContext(source.width, source.height, WithoutRange(source.format), target.width,
                                   target.height, WithoutRange(target.format), m_algorithm | precision, nullptr,
                                   nullptr, nullptr));
    if (!m_context) return false;

    constexpr int kUnchanged = 1 << 16;
    const int* matrix = sws_getCoefficients(source.bt709 || target.bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(m_context.get(), matrix, IsFullRange(source), matrix, IsFullRange(target), 0, kUnchanged,
                             kUnchanged);
    m_shapes = shapes;
    return true;
}
