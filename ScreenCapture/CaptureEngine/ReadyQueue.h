#pragma once

#include <deque>
#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"

struct EncodedFrame {
    OwnedFrame frame;
    std::vector<int> packetSizes;  ///< For sound: the count, then the sizes.
};

/// What a capture thread has encoded and the engine's thread is yet to write, oldest first.
class ReadyQueue {
public:
    explicit ReadyQueue(size_t limit) : m_limit(limit) {}

    /// The producer captures no more while this holds. What it has encoded already is always taken.
    bool IsFull() const {
        const CSingleLock lock(m_lock);
        return m_frames.size() >= m_limit;
    }

    void Push(EncodedFrame frame) {
        const CSingleLock lock(m_lock);
        m_frames.push_back(std::move(frame));
    }

    std::optional<EncodedFrame> Pop() {
        const CSingleLock lock(m_lock);
        if (m_frames.empty()) return std::nullopt;
        std::optional oldest(std::move(m_frames.front()));
        m_frames.pop_front();
        return oldest;
    }

private:
    const size_t m_limit;
    mutable CCritical m_lock;
    std::deque<EncodedFrame> m_frames;
};
