/*
 * Plays stored images in order after a click. Click marks the range of items to show and clears
 * the start time; StepAt walks that range and returns the image that is due, with a share in its
 * ownership.
 */
#include "Common/Media/ClickAnimation.h"

#include "Common/Media/Time.h"

Point ClickAnimation::Step::Corner(Point origin) const {
    const Overlay image = Image();
    return {click.x - origin.x - image.width / 2, click.y - origin.y - image.height / 2};
}

bool ClickAnimation::AddItem(const BITMAPINFOHEADER* header, const uint8_t* bits, int ms) {
    if (!header || !bits || !IsPictureSize(header->biWidth, header->biHeight)) return false;
    const uint32_t bytes = BitmapHeader(header->biWidth, header->biHeight).biSizeImage;
    if (header->biSizeImage < bytes) return false;

    auto image = std::make_shared<OwnedFrame>(OwnedFrame::Bitmap(header->biWidth, header->biHeight));
    image->type = AV_STREAM_TYPE_IMAGE;
    std::copy_n(bits, bytes, image->bits);

    const CSingleLock lock(m_lock);
    m_items.push_back({std::move(image), std::max(ms, 0) * kNanosecondsPerMillisecond});
    return true;
}

void ClickAnimation::Clear() {
    const CSingleLock lock(m_lock);
    m_items.clear();
    // Without this the indices would point past the end of the emptied vector.
    m_head = m_end = 0;
}

void ClickAnimation::Click(Point click) {
    const CSingleLock lock(m_lock);
    m_click = click;
    m_head = 0;
    m_end = m_items.size();
    m_headStart.reset();
}

std::optional<ClickAnimation::Step> ClickAnimation::StepAt(int64_t now) {
    const CSingleLock lock(m_lock);
    for (; m_head < m_end; ++m_head) {
        const int64_t start = m_headStart.value_or(now);
        const int64_t end = start + m_items[m_head].nanoseconds;
        // An item starts when the one before it ran out, not when the call comes. With items of
        // 100 and 50 ns first asked for at 0, a call at 120 shows the second, which started at
        // 100.
        m_headStart = now <= end ? start : end;
        if (now <= end) return Step{m_items[m_head].image, m_click};
    }
    return std::nullopt;
}
