/*
 * Queues stamped sound as pieces, each a count of silent samples followed by the sound itself. Add
 * compares a stamp with the end of all that was added so far, then pads or trims. Take empties the
 * front piece, silence first in blocks of at most 512 samples per channel. Origin and length
 * follow only what was added, so taking never shifts later stamps.
 */
#include "PlugIns/Encoders/SoundTimeline.h"

#include <algorithm>
#include <cstdlib>

#include "Common/Media/Time.h"
#include "Interface/Companions.h"

namespace {

constexpr int64_t kSamplesTakenAtOnce = 512;

}  // namespace

void SoundTimeline::Add(int64_t pts, std::span<const int16_t> samples) {
    const int channels = m_format.channels;
    const int64_t count = std::ssize(samples) / channels;
    const int64_t gap = GapBefore(pts);
    const int64_t trimmed = std::max<int64_t>(-gap, 0);
    if (trimmed >= count) return;

    const auto kept = samples.subspan(trimmed * channels, (count - trimmed) * channels);
    m_pieces.push_back({std::max<int64_t>(gap, 0), {kept.begin(), kept.end()}});
    // A negative gap shortens the sum: 480 samples that overlap by 100 add 380.
    m_length += gap + count;
}

std::span<const int16_t> SoundTimeline::Take() {
    Piece& piece = m_pieces.front();
    if (piece.silence > 0) {
        const int64_t count = std::min(piece.silence, kSamplesTakenAtOnce);
        m_taken.assign(count * m_format.channels, 0);
        piece.silence -= count;
    } else {
        m_taken = std::move(piece.sound);
        m_pieces.pop_front();
    }
    return m_taken;
}

/// In samples; negative for an overlap.
int64_t SoundTimeline::GapBefore(int64_t pts) {
    const int64_t end = av_sat_add64(m_origin, SamplesToTicks(m_length, m_format.sampleRate));
    const int64_t gap = av_sat_sub64(pts, end);
    if (gap < -kLongestGap || gap > kLongestGap) {
        ZRLogEx(L"[Encoders] Warn: the time of the sound jumps by %lld s",
                static_cast<long long>(gap / kTicksPerSecond));
        m_origin = pts;
        m_length = 0;
        return 0;
    }
    // An ignored gap is not added to the length, so slow drift builds up until it passes 5 ms and
    // is then made good at once: 6 ms at 48 kHz gives 288 samples. The first block after an origin
    // has no such tolerance.
    if (m_length > 0 && std::abs(gap) <= kJitter) return 0;
    return av_rescale(gap, m_format.sampleRate, kTicksPerSecond);
}
