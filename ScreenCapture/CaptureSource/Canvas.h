#pragma once

#include <span>
#include <utility>
#include <vector>

#include "Common/Media/Blend.h"
#include "Common/Media/Scaler.h"

/// Draws overlays into a stream's frames, in place.
///
/// A screen source lends one picture again and again until it has the next, and a moving cursor would smear across it.
/// So the canvas remembers what it covered, and puts that back when the same picture returns.
class Canvas {
public:
    /// Turns to `frame`, of a stream that delivers `fourcc`. True if that was the last picture again, now wiped clean.
    bool Begin(const MEDIA_FRAME& frame, uint32_t fourcc);
    /// After the last Draw into a frame.
    void End();

    /// Only "BGRA", three-plane 4:2:0 and "UYVY" pictures are drawn into.
    bool CanDraw() const { return m_picture.format != AV_PIX_FMT_NONE; }
    bool IsRgb() const { return m_picture.format == AV_PIX_FMT_BGRA; }

    /// As MixBGRAtoUYVY422Image does, and for RGB by the rule of BlendImage. Both cut what lies beyond the edges.
    void Draw(const Overlay& image, Point corner);

private:
    std::pair<Overlay, Point> CutAtTopLeft(const Overlay& image, Point corner);
    void SaveUnder(const Overlay& image, Point corner);
    bool HoldsDrawing() const;
    void Wipe();

    PictureView m_picture;
    std::vector<std::span<uint8_t>> m_rows;  ///< All of the picture that may have been drawn on.
    std::vector<uint8_t> m_before;           ///< The bytes of those rows, back to back.
    std::vector<uint8_t> m_after;
    std::vector<uint8_t> m_cut;  ///< What an RGB picture shows of an image that begins beyond its edges.
};
