#include "Platform/Pulse/CaptureTimeline.h"

#include <cmath>

#include "Common/Media/Time.h"

namespace Platform::Pulse {
namespace {

/// A reading this narrow cannot be bettered by another.
constexpr int64_t kPrecise = 2 * kNanosecondsPerMillisecond;
/// Devices misjudge their own latency by less than this. A shorter loss is made up for as drift.
constexpr int64_t kShortestGap = 30 * kNanosecondsPerMillisecond;
constexpr int kReadingsForGap = 4;
constexpr int64_t kToleratedDrift = 10 * kNanosecondsPerMillisecond;
constexpr size_t kReadingsForDrift = 31;
/// A frame more or less among this many bends the pitch by too little to be heard.
constexpr int64_t kShortestStretch = 256;

int64_t Median(std::vector<int64_t>& values) {
    const auto middle = values.begin() + std::ssize(values) / 2;
    std::ranges::nth_element(values, middle);
    return *middle;
}

}  // namespace

void CaptureTimeline::Append(std::span<const float> samples) {
    m_input.insert(m_input.end(), samples.begin(), samples.end());
}

void CaptureTimeline::Observe(const ClockReading& reading) {
    if (m_startReadings > 0) return FindStart(reading);

    const int64_t due = m_start + ToNanoseconds(reading.frame + m_added);
    const int64_t late = reading.earliest - due - m_usualLateness;
    if (late > kShortestGap) return WeighGap(reading.frame, late);
    m_suspect.reset();
    WeighDrift(late, due - reading.latest + m_usualLateness);
}

void CaptureTimeline::FillSilence(int64_t now) {
    if (m_startReadings > 0) return FindStart({Received(), now, now});

    // No sound can end this gap, so it needs no readings to confirm it: it is as long as the clock says.
    m_suspect.reset();
    const int64_t frames = ToFrames(now - m_start - ToNanoseconds(Received() + m_added) - m_usualLateness);
    if (frames <= 0) return;
    if (!m_gaps.empty() && m_gaps.back().frame == Received()) {
        m_gaps.back().length += frames;
    } else {
        m_gaps.push_back({Received(), frames});
    }
    m_added += frames;
}

std::optional<SoundBlock> CaptureTimeline::TakeBlock() {
    if (m_startReadings > 0) return std::nullopt;
    while (FramesIn(m_output) < kSoundBlockFrames) {
        if (!Advance()) return std::nullopt;
    }

    m_block.resize(kSoundBlockFrames * m_channels);
    for (int channel = 0; channel < m_channels; ++channel) {
        for (int frame = 0; frame < kSoundBlockFrames; ++frame) {
            m_block[channel * kSoundBlockFrames + frame] = m_output[frame * m_channels + channel];
        }
    }
    m_output.erase(m_output.begin(), m_output.begin() + std::ssize(m_block));
    const int64_t capturedAt = m_start + ToNanoseconds(m_delivered);
    m_delivered += kSoundBlockFrames;
    return SoundBlock{m_block, m_channels, capturedAt};
}

int64_t CaptureTimeline::ToNanoseconds(int64_t frames) const {
    return SamplesToTicks(frames, m_sampleRate) * kNanosecondsPerTick;
}

int64_t CaptureTimeline::ToFrames(int64_t nanoseconds) const {
    return TicksToSamples(ToTicks(nanoseconds), m_sampleRate);
}

void CaptureTimeline::FindStart(const ClockReading& reading) {
    // The upper bound, since a start that is set too early would later look like a gap.
    m_start = std::min(m_start, reading.latest - ToNanoseconds(reading.frame));
    m_startReadings = reading.latest - reading.earliest <= kPrecise ? 0 : m_startReadings - 1;
}

void CaptureTimeline::WeighGap(int64_t frame, int64_t late) {
    if (!m_suspect) m_suspect = Suspect{frame};
    // A gap grows for as long as the device stalls, so only the readings after that tell its length.
    if (m_suspect->isStalled && frame != m_suspect->frame) m_suspect = Suspect{m_suspect->frame, false};
    m_suspect->leastLate = std::min(m_suspect->leastLate, late);
    if (++m_suspect->readings < kReadingsForGap) return;

    // During a stall the silence stays so far behind that the gap is still in sight when it ends.
    const Suspect confirmed = *m_suspect;
    const int64_t length = ToFrames(confirmed.leastLate - (confirmed.isStalled ? 2 * kShortestGap : 0));
    m_suspect = confirmed.isStalled ? std::optional(Suspect{confirmed.frame}) : std::nullopt;
    if (length <= 0) return;

    m_gaps.push_back({confirmed.frame, length});
    m_added += length;
    m_late.clear();
    m_early.clear();
}

void CaptureTimeline::WeighDrift(int64_t late, int64_t early) {
    m_late.push_back(late);
    m_early.push_back(early);
    if (m_late.size() < kReadingsForDrift) return;

    const int64_t behind = Median(m_late);
    const int64_t ahead = Median(m_early);
    m_late.clear();
    m_early.clear();
    if (!m_bKnowsUsualLateness) {
        // Between its bounds: a busy machine widens the readings on both sides alike.
        m_usualLateness = (behind - ahead) / 2;
        m_bKnowsUsualLateness = true;
        return;
    }
    const int64_t frames = ToFrames(behind > kToleratedDrift ? behind : ahead > kToleratedDrift ? -ahead : 0);
    m_toEase += frames;
    m_added += frames;
}

bool CaptureTimeline::Advance() {
    if (!m_gaps.empty() && m_gaps.front().frame <= m_taken) {
        const int64_t frames = std::min<int64_t>(m_gaps.front().length, kSoundBlockFrames);
        m_output.insert(m_output.end(), frames * m_channels, 0.0F);
        if ((m_gaps.front().length -= frames) == 0) m_gaps.pop_front();
        return true;
    }

    int64_t end = std::min(Received(), m_taken + kSoundBlockFrames);
    if (!m_gaps.empty()) end = std::min(end, m_gaps.front().frame);
    if (m_suspect) end = std::min(end, m_suspect->frame);
    const int64_t frames = end - m_taken;
    const bool isWorthWaiting = m_toEase != 0 && frames < kShortestStretch && end == Received() && m_gaps.empty();
    if (frames <= 0 || isWorthWaiting) return false;

    const auto last = m_input.begin() + frames * m_channels;
    if (m_toEase != 0 && frames >= kShortestStretch) {
        const int step = m_toEase > 0 ? 1 : -1;
        Stretch(frames, frames + step);
        m_toEase -= step;
    } else {
        m_output.insert(m_output.end(), m_input.begin(), last);
    }
    m_input.erase(m_input.begin(), last);
    m_taken = end;
    return true;
}

/// Makes `to` frames of the input's first `from`. The two at the ends stay as they are, so there is no seam.
void CaptureTimeline::Stretch(int64_t from, int64_t to) {
    for (int64_t frame = 0; frame < to; ++frame) {
        const double position = static_cast<double>(frame * (from - 1)) / static_cast<double>(to - 1);
        const int64_t before = std::min(static_cast<int64_t>(position), from - 2);
        const auto share = static_cast<float>(position - static_cast<double>(before));
        for (int64_t sample = before * m_channels; sample < (before + 1) * m_channels; ++sample) {
            m_output.push_back(std::lerp(m_input[sample], m_input[sample + m_channels], share));
        }
    }
}

}  // namespace Platform::Pulse
