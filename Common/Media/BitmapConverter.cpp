/*
 * Converts a 32-bit picture to 4:2:0 in m_whole, then crops and scales that into m_fitted. Read
 * must come before Fit, which works on what m_whole holds and no longer needs the source's pixels.
 * Only the crop is guarded by a lock; the two frames are not.
 */
#include "Common/Media/BitmapConverter.h"

#include "Common/Media/Scaler.h"
#include "Common/Media/Yuv420.h"

std::optional<IppiSize> BitmapSize(const MEDIA_FRAME& frame) {
    if (frame.format != IMAGE_FORMAT_BITMAP || frame.bmiHeader.biBitCount != 8 * kBytesPerPixel) return std::nullopt;
    const auto view = PictureView::Of(frame, AV_PIX_FMT_BGRA);
    if (!view.IsComplete()) return std::nullopt;
    return IppiSize{view.width, view.height};
}

void BitmapConverter::SetCrop(const tagRECT& crop) {
    const CSingleLock lock(m_cropLock);
    m_crop = crop;
}

tagRECT BitmapConverter::Crop() const {
    const CSingleLock lock(m_cropLock);
    return m_crop;
}

void BitmapConverter::Read(Conversion* convert, const uint8_t* pixels, IppiSize size) {
    m_whole.Reshape(IMAGE_FORMAT_PLANES, size.width, size.height);
    convert(pixels, m_whole.planes[0], size.width, size.height);
}

OwnedFrame& BitmapConverter::Fit(const StreamInfo& source, IppiSize output, bool alwaysCrop) {
    // Crop() returns a copy taken under the lock, so a SetCrop during the scaling counts only from
    // the next Fit.
    const IppiRect region = CropRegion(Crop(), m_edges, source, {m_whole.width, m_whole.height});
    const bool fits = m_whole.width == output.width && m_whole.height == output.height;
    if (fits && (!alwaysCrop || region == IppiRect{0, 0, output.width, output.height})) return m_whole;

    m_fitted.Reshape(IMAGE_FORMAT_PLANES, output.width, output.height);
    CropAndScale(m_whole, region, m_fitted);
    return m_fitted;
}
