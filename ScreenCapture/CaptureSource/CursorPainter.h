#pragma once

#include <atomic>

#include "Common/Media/OwnedFrame.h"
#include "ScreenCapture/CaptureBase/CursorImage.h"
#include "ScreenCapture/CaptureSource/Canvas.h"

/// Draws the system's cursor into one stream's frames. For one thread at a time, but Forget.
class CursorPainter {
public:
    /// Looks where the cursor is now, and what it looks like. Only the window system of the first cursor seen since
    /// the last Forget gives one: the pictures are from there, and another that took its name has a cursor of its own.
    void Refresh();
    /// Before pictures that may come from another window system. From any thread.
    void Forget() { m_bForget = true; }

    /// Draws it as last seen, into a picture that begins `origin` pixels from the desktop's corner, scaled as the
    /// picture is.
    void Draw(Canvas& canvas, PointScale scale, Point origin);

private:
    Overlay Resized(const Overlay& image, PointScale scale);

    const std::unique_ptr<Platform::CursorReader> m_reader = Platform::MakeCursorReader();
    std::optional<Platform::Cursor> m_cursor;
    std::optional<uint32_t> m_server;
    std::atomic<bool> m_bForget = false;
    Scaler m_scaler{SWS_BICUBLIN};
    OwnedFrame m_original;
    OwnedFrame m_resized;
};
