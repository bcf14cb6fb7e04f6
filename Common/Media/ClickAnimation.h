#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Common/Media/Blend.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"

/// The images that are shown, one after the other, where the mouse was clicked. Safe from any thread.
class ClickAnimation {
public:
    /// One image at one place. It stays valid when the items are cleared.
    struct Step {
        std::shared_ptr<const OwnedFrame> item;
        Point click;

        Overlay Image() const { return {item->bits, item->bmiHeader.biWidth, item->bmiHeader.biHeight}; }
        /// Where the image's corner lies when its centre is on the click, in a picture that begins at `origin`.
        Point Corner(Point origin = {}) const;
    };

    /// Appends a copy of a picture of the bitmap library. False if its header or its pixels are missing, or if the
    /// header's image size is less than 32-bit pixels need.
    [[nodiscard]] bool AddItem(const BITMAPINFOHEADER* header, const uint8_t* bits, int ms);
    /// Drops all items, which ends a running animation.
    void Clear();

    /// Starts anew, with the items that there are now. `click` is in pixels.
    void Click(Point click);
    /// What to draw at `now` (nanoseconds), if anything. The first call after a click starts the first item's time.
    std::optional<Step> StepAt(int64_t now);

private:
    struct Item {
        std::shared_ptr<const OwnedFrame> image;
        int64_t nanoseconds;
    };

    CCritical m_lock;
    std::vector<Item> m_items;
    size_t m_head = 0;  ///< The items from here up to m_end are still to be shown.
    size_t m_end = 0;
    std::optional<int64_t> m_headStart;
    Point m_click;
};
