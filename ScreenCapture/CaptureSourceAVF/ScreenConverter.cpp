/*
 * Fills a picture from a screenshot that may cover just a part of the area. Convert shapes the
 * picture and hands it to the routine for its type. The YUV types all pass through ToPlanes, which
 * makes 4:2:0 planes at the picture's size; NV12 and UYVY are then interleaved from those. The
 * buffers in between stay with the converter from one call to the next, so calls must not overlap.
 */
#include "ScreenCapture/CaptureSourceAVF/ScreenConverter.h"

#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include "Common/Media/Yuv420.h"
#include "ScreenCapture/CaptureBase/Screenshot.h"

using Platform::Screenshot;

namespace {

const MEDIA_FRAME& Yuv420Once(OwnedFrame& frame, IppiSize size) {
    // The size counts only on the first call, as a null plane marks a frame not yet made. A buffer
    // must therefore keep to one size: m_planes to m_size, m_unscaled to m_area.
    if (!frame.planes[0]) frame = OwnedFrame::Yuv420(size.width, size.height);
    return frame;
}

}  // namespace

void ScreenConverter::Convert(const Screenshot& screenshot, ScreenPicture& picture) {
    // This sets the plane pointers and pitches that the routines below write through, so it has to
    // come first.
    picture.Shape(m_type, m_size);
    switch (m_type) {
        case CS_FRAME_BGRA: return ToBgra(screenshot, picture);
        case CS_FRAME_NV12: return ToNv12(screenshot, picture);
        case CS_FRAME_2VUY: return ToUyvy(screenshot, picture);
        case CS_FRAME_YV12: return ToPlanes(screenshot, FrameOf(picture));
    }
}

bool ScreenConverter::IsWhole(const Screenshot& screenshot) const {
    return screenshot.part == IppiRect{0, 0, m_area.width, m_area.height};
}

Screenshot ScreenConverter::OnCanvas(const Screenshot& screenshot) {
    constexpr uint32_t kOpaqueBlack = 0xFF000000;
    const int pitch = m_area.width * kBytesPerPixel;
    // An empty m_canvasPart also means that the canvas has not been made.
    if (!m_canvasPart) m_canvas = OwnedFrame::Bitmap(m_area.width, m_area.height);
    // While the part stays the same, the new pixels cover the old ones and the border is still
    // black. If it shrinks from 100 columns to 80, the last 20 would go on showing old pixels
    // without this fill.
    if (m_canvasPart != screenshot.part) {
        libyuv::ARGBRect(m_canvas.bits, pitch, 0, 0, m_area.width, m_area.height, kOpaqueBlack);
        m_canvasPart = screenshot.part;
    }
    CopyScreenshot(screenshot, m_canvas.bits, m_area);
    // The result borrows the canvas, so its pixels last until the next call. Its part is the whole
    // area.
    return {{0, 0, m_area.width, m_area.height}, m_canvas.bits, pitch};
}

void ScreenConverter::ToBgra(const Screenshot& screenshot, const ScreenPicture& picture) {
    if (!IsScaled()) {
        return CopyScreenshot(IsWhole(screenshot) ? screenshot : OnCanvas(screenshot), picture.planes[0], m_size);
    }
    // Even a whole screenshot goes over the canvas here, because ARGBScale filters alpha along
    // with the colours and the canvas is opaque.
    const Screenshot opaque = OnCanvas(screenshot);
    libyuv::ARGBScale(opaque.pixels, opaque.pitch, m_area.width, m_area.height, picture.planes[0], picture.pitches[0],
                      m_size.width, m_size.height, libyuv::kFilterBilinear);
}

void ScreenConverter::ToNv12(const Screenshot& screenshot, const ScreenPicture& picture) {
    MEDIA_FRAME planar = Yuv420Once(m_planes, m_size);
    // `planar` is a copy of the frame's description, so m_planes keeps its own pointer. Luma goes
    // straight into the picture and only chroma takes the detour. The luma pitch is still that of
    // m_planes and has to equal the picture's, which is the width.
    planar.planes[0] = picture.planes[0];
    ToPlanes(screenshot, planar);
    libyuv::MergeUVPlane(planar.planes[1], planar.pitches[1], planar.planes[2], planar.pitches[2], picture.planes[1],
                         picture.pitches[1], ChromaSize(m_size.width), ChromaSize(m_size.height));
}

void ScreenConverter::ToUyvy(const Screenshot& screenshot, const ScreenPicture& picture) {
    const MEDIA_FRAME& planar = Yuv420Once(m_planes, m_size);
    ToPlanes(screenshot, planar);
    libyuv::I420ToUYVY(planar.planes[0], planar.pitches[0], planar.planes[1], planar.pitches[1], planar.planes[2],
                       planar.pitches[2], picture.planes[0], picture.pitches[0], m_size.width, m_size.height);
}

void ScreenConverter::ToPlanes(const Screenshot& screenshot, const MEDIA_FRAME& target) {
    const Screenshot whole = IsWhole(screenshot) ? screenshot : OnCanvas(screenshot);
    // Without scaling the planes are written directly to the target. Otherwise colours are
    // converted at the area's size first, and the planes are scaled after that; `whole.part` is
    // the full area, so nothing is cropped away.
    const MEDIA_FRAME& unscaled = IsScaled() ? Yuv420Once(m_unscaled, m_area) : target;
    zr_RGB32ToPlanes709(whole.pixels, whole.pitch, &unscaled);
    if (IsScaled()) CropAndScale(unscaled, whole.part, target);
}
