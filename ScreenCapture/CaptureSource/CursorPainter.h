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
    /// `display` is the index of the recorded display, as the screen source chose it.
    void Refresh(int display);
    /// How far the recorded display has moved on the desktop since the first look after the last Forget, in points. The
    /// cursor and the displays are seen together, so that a new main display moves both alike.
    Point Moved() const { return m_moved; }
    /// Before pictures that may come from another window system. From any thread.
    void Forget() { m_bForget = true; }

    /// Draws it as last seen, into a picture that begins `origin` pixels from the desktop's corner, scaled as the
    /// picture is.
    void Draw(Canvas& canvas, PointScale scale, Point origin);

private:
    Overlay Resized(const Overlay& image, PointScale scale);
    void FollowDisplay(int display);

    struct Followed {
        uint32_t id;
        Point corner;
    };

    const std::unique_ptr<Platform::CursorReader> m_reader = Platform::MakeCursorReader();
    std::optional<Platform::Cursor> m_cursor;
    std::optional<uint32_t> m_server;
    std::optional<Followed> m_followed;
    Point m_moved;
    std::atomic<bool> m_bForget = false;
    Scaler m_scaler{SWS_BICUBLIN};
    OwnedFrame m_original;
    OwnedFrame m_resized;
};
