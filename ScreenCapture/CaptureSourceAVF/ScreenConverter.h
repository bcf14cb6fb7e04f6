#pragma once

#include "Platform/Displays.h"
#include "ScreenCapture/CaptureSourceAVF/ScreenPicture.h"

/// Turns the screenshots of one area into pictures of one type and size. YUV is BT.709 in limited range, and what the
/// display does not cover is black. An unscaled "YV12" picture takes one pass, and no buffer of the converter's own.
class ScreenConverter {
public:
    /// Both sizes are in pixels, and satisfy IsPictureSize.
    ScreenConverter(IppiSize area, CSCaptureFrameType type, IppiSize size) : m_area(area), m_type(type), m_size(size) {}

    void Convert(const Platform::Screenshot& screenshot, ScreenPicture& picture);

private:
    bool IsScaled() const { return m_size.width != m_area.width || m_size.height != m_area.height; }
    bool IsWhole(const Platform::Screenshot& screenshot) const;
    Platform::Screenshot OnCanvas(const Platform::Screenshot& screenshot);

    void ToBgra(const Platform::Screenshot& screenshot, const ScreenPicture& picture);
    void ToNv12(const Platform::Screenshot& screenshot, const ScreenPicture& picture);
    void ToUyvy(const Platform::Screenshot& screenshot, const ScreenPicture& picture);
    void ToPlanes(const Platform::Screenshot& screenshot, const MEDIA_FRAME& target);

    IppiSize m_area;
    CSCaptureFrameType m_type;
    IppiSize m_size;

    // Each is made when it is first needed.
    OwnedFrame m_canvas;    ///< The whole area, opaque, and black around m_canvasPart.
    OwnedFrame m_unscaled;  ///< The whole area in 4:2:0.
    OwnedFrame m_planes;    ///< The picture in 4:2:0, before it is interleaved.
    std::optional<IppiRect> m_canvasPart;
};
