#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Common/Threading/Locks.h"

/// One pause, in nanoseconds of the capture clock.
struct _ZR_PAUSE_INFO {
    int64_t start = 0;
    int64_t end = -1;  ///< -1 while the pause lasts.
    int64_t length = 0;

    bool IsOpen() const { return end < 0; }
};

/// The start, the pauses and the end of one recording. All its filters read the same one, so they cannot disagree by
/// so much as a tick, however many pauses there are. Every operation may be called from any thread.
class Timeline {
public:
    /// One reading of the clock, in nanoseconds.
    struct Moment {
        int64_t now = 0;
        int64_t epoch = 0;     ///< The start, moved on by every pause that has ended.
        int64_t recorded = 0;  ///< The length of the recording. It stands still in a pause and after the end.
        std::optional<int64_t> pausedSince;
        bool stopped = false;
    };

    // A call out of turn changes nothing. A recording that is paused before its start begins paused.
    void Start();
    void Pause();
    void Resume();
    void Stop();

    Moment Read() const;
    /// The clock at the start; 0 before it.
    int64_t StartTime() const;
    /// The pauses, oldest first, without the first `skipped`.
    std::vector<_ZR_PAUSE_INFO> PausesAfter(size_t skipped) const;

private:
    bool IsPaused() const REQUIRES(m_lock) { return !m_pauses.empty() && m_pauses.back().IsOpen(); }

    mutable CCritical m_lock;
    std::optional<int64_t> m_llStartTime GUARDED_BY(m_lock);
    std::optional<int64_t> m_llAbortTime GUARDED_BY(m_lock);
    int64_t m_llEpoch GUARDED_BY(m_lock) = 0;
    std::vector<_ZR_PAUSE_INFO> m_pauses GUARDED_BY(m_lock);
};
