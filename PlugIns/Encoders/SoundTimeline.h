#pragma once

#include <deque>

#include "Common/Media/Resampler.h"

/// Turns stamped blocks of sound into one unbroken sound that begins at time 0, with every sample at its time: a gap
/// becomes silence, and what overlaps earlier sound is trimmed. Silence takes no memory while it waits to be taken.
class SoundTimeline {
public:
    /// A block this close to the end of the last one follows it directly: stamps are rounded, and clocks jitter.
    static constexpr int64_t kJitter = 5 * kTicksPerMillisecond;
    /// So does a block further away than this: its stamp is from another clock, and later ones are counted from it.
    static constexpr int64_t kLongestGap = 3600 * kTicksPerSecond;

    explicit SoundTimeline(SoundFormat format) : m_format(format) {}

    /// Adds interleaved samples that begin at `pts` ticks.
    void Add(int64_t pts, std::span<const int16_t> samples);

    bool IsEmpty() const { return m_pieces.empty(); }
    /// Removes the next block, or a little of the silence before it; valid until the next call. Only when not empty.
    std::span<const int16_t> Take();

private:
    struct Piece {
        int64_t silence;  ///< Samples of each channel, before the sound.
        std::vector<int16_t> sound;
    };

    int64_t GapBefore(int64_t pts);

    const SoundFormat m_format;
    std::deque<Piece> m_pieces;
    std::vector<int16_t> m_taken;
    int64_t m_origin = 0;  ///< The stamp that others are counted from: 0, until the clock jumps.
    int64_t m_length = 0;  ///< Samples of each channel since then, silence included.
};
