/*
 * Lists the monitors in two steps: the constructor queues the request and Answer waits for it. A
 * filled m_cookie stands for a reply still owed. Answer takes it out before waiting, so a second
 * call gives an empty list and the destructor has nothing left to discard.
 */
#include "Platform/X11/XMonitors.h"

#include <utility>

namespace Platform {

MonitorsRequest::MonitorsRequest(XConnection& x) : m_x(x) {
    if (m_x.Offers().monitors) m_cookie = xcb_randr_get_monitors(m_x.Get(), m_x.Screen().root, /*get_active=*/1);
}

MonitorsRequest::~MonitorsRequest() {
    // Otherwise XCB would keep the unclaimed reply until the connection closes.
    if (m_cookie) xcb_discard_reply(m_x.Get(), m_cookie->sequence);
}

std::vector<Display> MonitorsRequest::Answer() {
    if (!m_cookie) return {};
    const auto reply = m_x.Await<xcb_randr_get_monitors_reply_t>(*std::exchange(m_cookie, std::nullopt));
    if (!reply) return {};

    std::vector<Display> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        // MainCorner relies on this order. Monitors A, B and C with B as primary come out as B, A,
        // C.
        monitors.insert(monitor.primary ? monitors.begin() : monitors.end(),
                        {monitor.name, {monitor.x, monitor.y, monitor.width, monitor.height}});
    }
    return monitors;
}

RootPoint MainCorner(const std::vector<Display>& monitors) {
    if (monitors.empty()) return {};
    return {monitors.front().bounds.x, monitors.front().bounds.y};
}

}  // namespace Platform
