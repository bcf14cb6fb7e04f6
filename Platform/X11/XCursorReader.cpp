#include <xcb/xfixes.h>

#include "Platform/Displays.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XMonitors.h"

namespace Platform {
namespace {

class XCursorReader final : public CursorReader {
public:
    std::optional<Cursor> Read() override {
        const std::string server = CurrentServerName();
        if (m_connection && m_connection->Name() == server) {
            // Only asking shows that a server has gone, and by then another may have taken its name.
            const auto cursor = Ask(*m_connection);
            if (!m_connection->IsBroken()) return cursor;
        }
        m_reply.reset();
        ++m_server;
        return Ask(m_connection.emplace(server));
    }

private:
    std::optional<Cursor> Ask(XConnection& x) {
        // A server that hangs moves no cursor.
        if (!x.IsAnswering()) return x.IsBroken() ? std::nullopt : Last();
        if (!x.Offers().cursorImage) return std::nullopt;
        const auto image = xcb_xfixes_get_cursor_image(x.Get());
        MonitorsRequest monitors(x);
        auto reply = x.Await<xcb_xfixes_get_cursor_image_reply_t>(image);
        // The server counts from the root window's corner, the desktop from the main display's.
        std::vector<Display> displays = monitors.Answer();
        const RootPoint origin = MainCorner(displays);
        // Some events go to every client, and would pile up.
        while (XPtr<xcb_generic_event_t>(xcb_poll_for_queued_event(x.Get()))) continue;
        if (!reply && !x.IsBroken() && !x.IsAnswering()) return Last();

        // The length counts words, as many as there are pixels.
        if (!reply || reply->length < uint32_t{reply->width} * reply->height) {
            m_reply.reset();
            return std::nullopt;
        }
        m_reply = std::move(reply);
        m_origin = origin;
        for (Display& display : displays) {
            display.bounds.x -= origin.x;
            display.bounds.y -= origin.y;
        }
        m_displays = std::move(displays);
        return Last();
    }

    std::optional<Cursor> Last() const {
        if (!m_reply) return std::nullopt;
        const auto* pixels = reinterpret_cast<const uint8_t*>(xcb_xfixes_get_cursor_image_cursor_image(m_reply.get()));
        return Cursor{m_reply->x - m_origin.x,
                      m_reply->y - m_origin.y,
                      m_reply->xhot,
                      m_reply->yhot,
                      m_reply->width,
                      m_reply->height,
                      pixels,
                      m_server,
                      m_displays};
    }

    std::optional<XConnection> m_connection;
    uint32_t m_server = 0;
    XPtr<xcb_xfixes_get_cursor_image_reply_t> m_reply;
    RootPoint m_origin;
    std::vector<Display> m_displays;
};

}  // namespace

std::unique_ptr<CursorReader> MakeCursorReader() {
    return std::make_unique<XCursorReader>();
}

}  // namespace Platform
