#include <algorithm>
#include <atomic>
#include <utility>

#include "Common/Media/Yuv420.h"
#include "Common/Text/Utf8.h"
#include "Platform/Displays.h"
#include "Platform/X11/XImageBuffer.h"
#include "Platform/X11/XMonitors.h"

namespace Platform {
namespace {

/// Whether the root window's pixels come as blue, green, red and a spare byte, as on any desktop of 24-bit colour.
bool HasBgrxPixels(const XConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.Get());
    const std::span formats(xcb_setup_pixmap_formats(setup), xcb_setup_pixmap_formats_length(setup));
    const auto format = std::ranges::find(formats, x.Screen().root_depth, &xcb_format_t::depth);
    if (format == formats.end() || format->bits_per_pixel != 8 * kBytesPerPixel) return false;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;

    for (auto depths = xcb_screen_allowed_depths_iterator(&x.Screen()); depths.rem > 0; xcb_depth_next(&depths)) {
        for (const auto& visual : std::span(xcb_depth_visuals(depths.data), xcb_depth_visuals_length(depths.data))) {
            if (visual.visual_id == x.Screen().root_visual) return visual.red_mask == 0xFF0000;
        }
    }
    return false;
}

constexpr IppiRect Moved(const IppiRect& rect, int right, int down) {
    return {rect.x + right, rect.y + down, rect.width, rect.height};
}

class XScreenReader final : public ScreenReader {
public:
    bool Open() {
        const std::wstring name = FromUtf8(m_x.Name());
        if (!m_x.IsAnswering()) {
            ZRLogEx(L"[X11] Error: no X server answers at DISPLAY \"%ls\"", name.c_str());
            return false;
        }
        if (!HasBgrxPixels(m_x)) {
            ZRLogEx(L"[X11] Error: the X server at DISPLAY \"%ls\" does not use 24-bit colour", name.c_str());
            return false;
        }
        // The root window reports every change of its size and of the monitors on it.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x.Get(), m_x.Screen().root, XCB_CW_EVENT_MASK, &events);
        return true;
    }

    std::vector<Display> Displays() override {
        std::vector<Display> displays = Monitors();
        // The desktop's coordinates count from the main display's corner, wherever it lies on the root window.
        m_mainCorner = MainCorner(displays);
        for (Display& display : displays) display.bounds = Moved(display.bounds, -m_mainCorner.x, -m_mainCorner.y);
        return displays;
    }

    bool Select(const Display& display, const IppiRect& area) override {
        m_display = display;
        m_display.bounds = Moved(display.bounds, m_mainCorner.x, m_mainCorner.y);
        m_area = area;
        m_image.emplace(m_x, static_cast<size_t>(area.width) * area.height * kBytesPerPixel);
        return m_x.IsAnswering();
    }

    std::optional<Screenshot> Grab() override {
        auto screenshot = TryGrab();
        // The desktop shrank between the look at its events and the request.
        if (!screenshot && m_x.LastError() == XCB_MATCH) {
            FollowDisplay();
            screenshot = TryGrab();
        }
        if (std::exchange(m_bFailing, !screenshot) == !screenshot || m_bQuiet) return screenshot;
        if (screenshot) {
            ZRLogEx(L"[X11] Info: the X server gives pictures again");
        } else {
            ZRLogEx(L"[X11] Error: the X server gives no more pictures");
        }
        return screenshot;
    }

    void Interrupt() override {
        m_bQuiet = true;
        m_x.Break();
    }

private:
    /// In the root window's coordinates, the main one first; the root window itself if RandR lists none.
    std::vector<Display> Monitors() {
        MonitorsRequest request(m_x);
        const auto root = m_x.Await<xcb_get_geometry_reply_t>(xcb_get_geometry(m_x.Get(), m_x.Screen().root));
        std::vector<Display> monitors = request.Answer();
        if (!root) return {};
        m_desktop = {root->width, root->height};
        if (monitors.empty() && m_x.IsAnswering())
            monitors.push_back({m_x.Screen().root, {0, 0, root->width, root->height}});
        return monitors;
    }

    bool HasLayoutChanged() {
        bool changed = false;
        while (const XPtr<xcb_generic_event_t> event{xcb_poll_for_event(m_x.Get())}) {
            changed |= event->response_type == XCB_CONFIGURE_NOTIFY;
        }
        return changed;
    }

    /// A display that is no longer listed keeps its place, so that whatever is shown there now goes on being recorded.
    void FollowDisplay() {
        const auto displays = Monitors();
        const auto found = std::ranges::find(displays, m_display.id, &Display::id);
        if (found != displays.end()) m_display = *found;
    }

    /// What both the display and the desktop cover of the area, as a rectangle of the desktop.
    IppiRect VisibleRect() const {
        const IppiRect& bounds = m_display.bounds;
        const IppiRect onDisplay = ClipToPicture(m_area, bounds.width, bounds.height);
        return ClipToPicture(Moved(onDisplay, bounds.x, bounds.y), m_desktop.width, m_desktop.height);
    }

    std::optional<Screenshot> TryGrab() {
        if (m_x.IsAnswering() && HasLayoutChanged()) FollowDisplay();
        if (!m_image || !m_x.IsAnswering()) return std::nullopt;

        const IppiRect rect = VisibleRect();
        if (rect.width == 0) return Screenshot{};
        const uint8_t* pixels = m_image->Fetch(rect);
        if (!pixels) return std::nullopt;
        const IppiRect part = Moved(rect, -m_display.bounds.x - m_area.x, -m_display.bounds.y - m_area.y);
        return Screenshot{part, pixels, rect.width * kBytesPerPixel};
    }

    XConnection m_x{CurrentServerName()};
    IppiSize m_desktop{};  ///< The root window's size.
    RootPoint m_mainCorner;
    Display m_display;  ///< On the root window.
    IppiRect m_area{};
    std::optional<XImageBuffer> m_image;
    bool m_bFailing = false;
    std::atomic<bool> m_bQuiet = false;  ///< Failures were asked for.
};

}  // namespace

std::unique_ptr<ScreenReader> OpenScreenReader() {
    auto reader = std::make_unique<XScreenReader>();
    return reader->Open() ? std::move(reader) : nullptr;
}

}  // namespace Platform
