#pragma once

#include <atomic>
#include <list>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"

/// The frames that pass from a producer's thread to a consumer's, oldest first, and come back to be filled again.
/// Frames are made when first needed, so a pool that is drained in time stays small and soon allocates nothing.
/// Every operation may be called from any thread; null, or a frame that is not out on loan, is ignored.
class FramePool {
public:
    explicit FramePool(size_t limit, AV_STREAM_TYPE type = AV_STREAM_TYPE_AUDIO) : m_limit(limit), m_type(type) {}

    /// Frames that are in use already stay so.
    void SetLimit(size_t limit) { m_limit = limit; }

    /// Lends the producer a frame, as it was last used. Null when `limit` frames are in use.
    OwnedFrame* GetEmptyFrame();
    /// Queues a frame for the consumer.
    void PutFrame(MEDIA_FRAME* frame);
    /// Lends the oldest queued frame, or null.
    OwnedFrame* GetFrame();
    /// Takes a frame back.
    void PutEmptyFrame(MEDIA_FRAME* frame);
    /// Forgets what is queued. Frames out on loan stay valid.
    void DropQueued();

private:
    using Frames = std::list<OwnedFrame>;

    OwnedFrame* LendFirst(Frames& from);
    void TakeBack(const MEDIA_FRAME* frame, Frames& to);

    std::atomic<size_t> m_limit;
    const AV_STREAM_TYPE m_type;
    CCritical m_lock;
    Frames m_empty;
    Frames m_filled;
    Frames m_lent;
};
