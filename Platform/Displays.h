// What the components need of the window system: the displays, their pixels and the cursor.
//
// No call waits for long on a window system that has hung, and one that has gone only makes calls fail.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Interface/Companions.h"

namespace Platform {

/// Positions on the desktop count in points from the main display's corner. A display to its left or above it has a
/// negative origin.
struct Display {
    uint32_t id = 0;    ///< Above 0.
    IppiRect bounds{};  ///< On the desktop.
    int pixelsPerPoint = 1;
};

/// The part of the selected area that the display covers at present. The cursor is not in it.
struct Screenshot {
    IppiRect part{};                  ///< In pixels from the area's corner. It may be empty.
    const uint8_t* pixels = nullptr;  ///< Of that part, top row first: blue, green, red and a byte without meaning.
    int pitch = 0;
};

/// Reads one area of one display, again and again. For one thread at a time, except Interrupt().
class ScreenReader {
public:
    virtual ~ScreenReader() = default;

    /// The main display first. Empty on failure.
    virtual std::vector<Display> Displays() = 0;
    /// Once, before the first Grab. `area` counts points from the display's corner and may reach beyond the display.
    [[nodiscard]] virtual bool Select(const Display& display, const IppiRect& area) = 0;
    /// The pixels stay valid until the next call.
    virtual std::optional<Screenshot> Grab() = 0;
    /// Makes a Grab that is waiting fail at once, and all later ones.
    virtual void Interrupt() = 0;
};

/// Null, with a log line, if there is no window system to read.
std::unique_ptr<ScreenReader> OpenScreenReader();

struct Cursor {
    int x = 0;  ///< Where the pointer is on the desktop, in points.
    int y = 0;
    int hotX = 0;  ///< The pixel of the image that lies there.
    int hotY = 0;
    int width = 0;
    int height = 0;
    const uint8_t* pixels = nullptr;  ///< Premultiplied B, G, R, A, top row first, without padding.
    uint32_t server = 0;  ///< Which window system it is from: each one connected anew has a number of its own.
    /// Where the displays lay as it was there, the main one first. Empty if the window system does not say.
    std::vector<Display> displays;
};

/// Follows the cursor, also into a window system that is started later or anew. One that hangs has its cursor where it
/// was. For one thread at a time.
class CursorReader {
public:
    virtual ~CursorReader() = default;

    /// The pixels stay valid until the next call.
    virtual std::optional<Cursor> Read() = 0;
};

/// Never null: the window system is not needed before the first Read.
std::unique_ptr<CursorReader> MakeCursorReader();

}  // namespace Platform
