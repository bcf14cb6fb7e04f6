#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Companions.h"
#include "Interface/Exports.h"

/// The kind of picture that a pixel format names, if a capture object can deliver it.
std::optional<CSCaptureFrameType> FrameTypeOf(uint32_t fourcc);
uint32_t FourCCOf(CSCaptureFrameType type);

/// A capture record, seen as a frame that points into the same pixels.
MEDIA_FRAME FrameOf(const _CSCaptureFrame& record);
PixelBuffer PixelBufferOf(const _CSCaptureFrame& record);

/// A capture record together with the buffer that it points into.
class ScreenPicture : public _CSCaptureFrame {
public:
    ScreenPicture() : _CSCaptureFrame{} {}

    /// Lays the planes out back to back and without padding; an odd size rounds the chroma up. The buffer only grows.
    void Shape(CSCaptureFrameType frameType, IppiSize size);

private:
    OwnedFrame m_buffer;
};
