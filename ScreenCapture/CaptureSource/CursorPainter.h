#pragma once

#include "Common/Media/OwnedFrame.h"
#include "ScreenCapture/CaptureBase/CursorImage.h"
#include "ScreenCapture/CaptureSource/Canvas.h"

/// Draws the system's cursor into one stream's frames. For one thread at a time.
class CursorPainter {
public:
    /// Looks where the cursor is now, and what it looks like.
    void Refresh() { m_cursor = m_reader->Read(); }

    /// Draws it as last seen, into a picture that begins `origin` pixels from the desktop's corner, scaled as the
    /// picture is.
    void Draw(Canvas& canvas, PointScale scale, Point origin);

private:
    Overlay Resized(const Overlay& image, PointScale scale);

    const std::unique_ptr<Platform::CursorReader> m_reader = Platform::MakeCursorReader();
    std::optional<Platform::Cursor> m_cursor;
    Scaler m_scaler{SWS_BICUBLIN};
    OwnedFrame m_original;
    OwnedFrame m_resized;
};
