#pragma once

#include <xcb/randr.h>

#include <optional>
#include <vector>

#include "Platform/Displays.h"
#include "Platform/X11/XConnection.h"

namespace Platform {

/// Asks which monitors RandR lists on the root window, so that the answer can be awaited after that of other requests
/// and the two cost one round trip. For the connection's thread.
class MonitorsRequest {
public:
    /// Asks nothing of a server that cannot list monitors.
    explicit MonitorsRequest(XConnection& x);
    MonitorsRequest(const MonitorsRequest&) = delete;
    MonitorsRequest& operator=(const MonitorsRequest&) = delete;
    ~MonitorsRequest();

    /// In the root window's coordinates, the main one first. Empty if none are listed, or on failure.
    std::vector<Display> Answer();

private:
    XConnection& m_x;
    std::optional<xcb_randr_get_monitors_cookie_t> m_cookie;
};

/// A point of the root window.
struct RootPoint {
    int x = 0;
    int y = 0;
};

/// Where the corner of the main one of these monitors lies on the root window. Positions on the desktop count from
/// there, so that a display to its left or above it has a negative origin.
RootPoint MainCorner(const std::vector<Display>& monitors);

}  // namespace Platform
