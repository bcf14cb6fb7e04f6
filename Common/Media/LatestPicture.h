#pragma once

#include <atomic>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"

/// The picture that a filter's worker last finished, lent to the filter's consumer.
class LatestPicture {
public:
    /// Makes `picture` the latest, once the consumer has let go. Nothing is copied: `picture` gets the buffer of the
    /// one before, which the first time is none.
    void Publish(OwnedFrame& picture, int64_t pts) {
        picture.pts = pts;
        picture.dts = -1;
        picture.duration = 0;
        const CSingleLock lock(m_lock);
        std::swap(m_picture, picture);
    }

    /// Null before the first picture and after Close. Either way the same thread must call Unlock.
    MEDIA_FRAME* Lock() ACQUIRE(m_lock) {
        m_lock.Lend();
        return m_picture.type == AV_STREAM_TYPE_VIDEO && !m_bClosed ? &m_picture : nullptr;
    }
    /// False, with nothing let go, if the calling thread holds no Lock.
    bool Unlock() RELEASE(m_lock) { return m_lock.GiveBack(); }

    /// Waits for the consumer to let go, and lends nothing more.
    void Close() {
        const CSingleLock lock(m_lock);
        m_bClosed = true;
    }
    bool IsClosed() const { return m_bClosed; }

private:
    CFrameLock m_lock;
    OwnedFrame m_picture GUARDED_BY(m_lock);
    std::atomic<bool> m_bClosed = false;
};
