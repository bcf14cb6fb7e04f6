// Where a display lies on the desktop. The library counts positions from the main display's corner, and lists the
// displays as RandR does, the main one first.
#include <xcb/randr.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Examples/Host/Host.h"

namespace {

struct Free {
    void operator()(void* block) const { std::free(block); }
};

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

/// The corners of the active monitors on the root window, the main one first. Empty without RandR 1.5.
std::vector<std::array<int, 2>> MonitorCorners(xcb_connection_t* x) {
    const std::unique_ptr<xcb_randr_query_version_reply_t, Free> version(
        xcb_randr_query_version_reply(x, xcb_randr_query_version(x, 1, 5), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return {};

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::unique_ptr<xcb_randr_get_monitors_reply_t, Free> monitors(
        xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, root, /*get_active=*/1), nullptr));
    if (!monitors) return {};
    std::vector<std::array<int, 2>> corners;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const std::array<int, 2> corner{it.data->x, it.data->y};
        corners.insert(it.data->primary ? corners.begin() : corners.end(), corner);
    }
    return corners;
}

std::vector<int> LookUpOrigin(int display) {
    const std::unique_ptr<xcb_connection_t, Disconnect> x(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(x.get()) || !xcb_get_extension_data(x.get(), &xcb_randr_id)->present) return {0, 0};
    const auto corners = MonitorCorners(x.get());
    // An unknown display is the main one, to the library too.
    if (corners.empty() || static_cast<size_t>(display) >= corners.size()) return {0, 0};
    const auto [mainX, mainY] = corners.front();
    return {corners[display][0] - mainX, corners[display][1] - mainY};
}

/// As long as the library waits for an X server's answer.
constexpr auto kPatience = std::chrono::seconds(2);

}  // namespace

std::vector<int> DisplayOrigin(int display) {
    // XCB waits for a server without limit, so the look-up has a thread of its own, which is left behind if the server
    // hangs.
    std::packaged_task<std::vector<int>()> lookUp([display] { return LookUpOrigin(display); });
    auto origin = lookUp.get_future();
    std::thread(std::move(lookUp)).detach();
    if (origin.wait_for(kPatience) != std::future_status::ready) {
        throw Failure("the X server stopped answering; check the program that runs it, and try again");
    }
    return origin.get();
}
