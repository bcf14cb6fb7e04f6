/*
 * Frames circulate through three lists, empty, lent and filled, and are moved by splicing, which
 * copies nothing and leaves each frame at its address, so a pointer handed out stays good while
 * its frame changes lists.
 */
#include "Common/Media/FramePool.h"

#include <algorithm>

OwnedFrame* FramePool::GetEmptyFrame() {
    const CSingleLock lock(m_lock);
    // With no frame empty, the queued and lent ones are all there are, so their sum is what the
    // limit has to bound.
    if (m_empty.empty() && m_filled.size() + m_lent.size() < m_limit) {
        m_empty.push_back(m_type == AV_STREAM_TYPE_AUDIO ? OwnedFrame::Audio(0, 0, 0) : OwnedFrame::Payload(m_type));
    }
    return LendFirst(m_empty);
}

void FramePool::PutFrame(MEDIA_FRAME* frame) {
    const CSingleLock lock(m_lock);
    TakeBack(frame, m_filled);
}

OwnedFrame* FramePool::GetFrame() {
    const CSingleLock lock(m_lock);
    return LendFirst(m_filled);
}

void FramePool::PutEmptyFrame(MEDIA_FRAME* frame) {
    const CSingleLock lock(m_lock);
    TakeBack(frame, m_empty);
}

void FramePool::DropQueued() {
    const CSingleLock lock(m_lock);
    m_empty.splice(m_empty.end(), m_filled);
}

OwnedFrame* FramePool::LendFirst(Frames& from) {
    if (from.empty()) return nullptr;
    m_lent.splice(m_lent.end(), from, from.begin());
    return &m_lent.back();
}

void FramePool::TakeBack(const MEDIA_FRAME* frame, Frames& to) {
    // Found by address: a frame handed back twice is no longer in this list the second time.
    const auto lent = std::find_if(m_lent.begin(), m_lent.end(), [&](const OwnedFrame& own) { return &own == frame; });
    if (lent != m_lent.end()) to.splice(to.end(), m_lent, lent);
}
