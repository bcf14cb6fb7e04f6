#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

/// One sample, as the recovery index stores it. Times are in the track's timescale.
struct _MOVIentry {
    uint64_t pos;
    int64_t dts;
    uint32_t size;
    uint32_t samplesInChunk = 1;
    uint32_t chunkNumber = 0;
    uint32_t entries = 1;
    int32_t cts;     ///< Presentation time minus decode time.
    uint32_t flags;  ///< kKeyFrame
};
static_assert(sizeof(_MOVIentry) == 40 && offsetof(_MOVIentry, size) == 16 && offsetof(_MOVIentry, cts) == 32);

/// Numbers in which equal neighbours are stored once.
class RunList {
public:
    struct Run {
        uint32_t count;
        uint32_t value;

        friend bool operator==(const Run&, const Run&) = default;
    };

    void Append(uint32_t value);
    const std::deque<Run>& Runs() const { return m_runs; }

private:
    std::deque<Run> m_runs;
};

/// The samples of one track, kept in the form of its tables: 4 bytes each, and 8 more for a chunk or a change of pace.
class SampleTable {
public:
    /// No sample lasts longer. The tables have 32 bits for it, and readers take the very largest for negative.
    static constexpr int64_t kMaxDuration = 0xFFF0'0000;

    /// Appends a sample and answers it as it is kept: with its time counted from the first sample's, and moved to just
    /// after the last one if it lies at or before that. A `duration` of 0 or less means as long as the step to this
    /// sample.
    _MOVIentry Add(_MOVIentry sample, int32_t duration = 0);

    size_t Count() const { return m_sizes.size(); }
    /// The end of the last sample.
    int64_t Duration() const { return m_lastDts + m_lastDuration; }
    /// The end of the picture that is shown last. Past Duration() when pictures are shown later than they are decoded,
    /// as B-frames make them: a track must last that long, or readers that keep to its duration drop the last ones.
    int64_t PresentationEnd() const { return std::max({Duration(), m_shownEnd, Duration() + m_lastCts}); }
    uint64_t TotalBytes() const { return m_totalBytes; }

    RunList Durations() const;
    const RunList& CompositionOffsets() const { return m_compositionOffsets; }
    const std::deque<uint32_t>& Sizes() const { return m_sizes; }
    /// Counted from 1.
    std::vector<uint32_t> SyncSamples() const;

    const std::deque<uint64_t>& ChunkOffsets() const { return m_chunkOffsets; }
    RunList SamplesPerChunk() const;
    bool NeedsWideOffsets() const { return m_bWideOffsets; }

private:
    int64_t AddTime(int64_t dts, int32_t duration);
    void AddToChunk(uint64_t pos, uint32_t size);

    // Deques grow without moving what they hold, so a long recording never needs twice the room.
    std::deque<uint32_t> m_sizes;
    uint64_t m_totalBytes = 0;
    std::vector<bool> m_isSync;

    RunList m_steps;  ///< The durations of all samples but the last.
    RunList m_compositionOffsets;
    int64_t m_firstDts = 0;
    int64_t m_lastDts = 0;
    int64_t m_lastDuration = 0;
    int64_t m_lastCts = 0;
    int64_t m_shownEnd = 0;  ///< Of all samples but the last.

    std::deque<uint64_t> m_chunkOffsets;
    RunList m_samplesPerChunk;  ///< Of all chunks but the last.
    uint32_t m_nLastChunkSamples = 0;
    uint64_t m_lastChunkBytes = 0;
    bool m_bWideOffsets = false;
};

/// `to - from`, wrapping around where absurd times would overflow.
constexpr int64_t TimeBetween(int64_t from, int64_t to) {
    return static_cast<int64_t>(static_cast<uint64_t>(to) - static_cast<uint64_t>(from));
}
