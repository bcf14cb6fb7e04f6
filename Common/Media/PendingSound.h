#pragma once

#include <optional>

#include "Common/Media/Resampler.h"

/// Sound that waits to be mixed into the frames of another stream, converted to that stream's format.
///
/// Samples are mixed one after the other, and what a frame does not take is left for the next. The time stamps only say
/// where to begin, and to begin again once the two sounds are out of step. Stamps that do not advance, or that belong
/// to another clock, are ignored.
class PendingSound {
public:
    /// False, with a log line, if `from` cannot be converted to `to`.
    [[nodiscard]] bool Append(const MEDIA_FRAME& frame, SoundFormat from, SoundFormat to);

    bool IsEmpty() const { return m_samples.empty(); }
    /// Whether the sound reaches to the end of `target`.
    bool Covers(const MEDIA_FRAME& target) const;
    void MixInto(const MEDIA_FRAME& target);

private:
    bool Prepare(SoundFormat from, SoundFormat to);
    /// The samples by which the sound begins after `target` does; negative if before, 0 if near enough.
    int64_t Lead(const MEDIA_FRAME& target) const;
    void Drop(size_t samples);

    SoundFormat m_from;
    SoundFormat m_to;
    Resampler m_resampler;
    std::vector<int16_t> m_samples;
    std::optional<int64_t> m_lastPts;
    std::optional<int64_t> m_endPts;  ///< Of m_samples, if the stamps can be trusted.
    bool m_bInStep = false;           ///< The last frame was mixed to its end.
};
