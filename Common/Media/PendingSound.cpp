#include "Common/Media/PendingSound.h"

#include "Common/Media/Mixing.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Media/Time.h"
#include "Interface/Companions.h"

namespace {

/// A correction is heard as a break, so a sound that is running is left alone until the error would be noticed.
constexpr int64_t kRunningTolerance = 30 * kTicksPerMillisecond;
/// Covers rounding and what the resampler holds back.
constexpr int64_t kStartingTolerance = 3 * kTicksPerMillisecond;
/// Stamps further apart than this are not of one clock.
constexpr int64_t kUnrelated = 5 * kTicksPerSecond;

}  // namespace

bool PendingSound::Append(const MEDIA_FRAME& frame, SoundFormat from, SoundFormat to) {
    if (!Prepare(from, to)) return false;

    const auto samples = SamplesOf(frame);
    const int64_t count = std::ssize(samples) / from.channels;
    if (from == to) {
        m_samples.insert(m_samples.end(), samples.begin(), samples.begin() + count * from.channels);
    } else {
        m_resampler.Convert(samples, m_samples);
    }

    m_endPts.reset();
    if (frame.pts > m_lastPts) m_endPts = frame.pts + SamplesToTicks(count, from.sampleRate);
    m_lastPts = frame.pts;
    return true;
}

bool PendingSound::Covers(const MEDIA_FRAME& target) const {
    return Lead(target) + std::ssize(m_samples) >= std::ssize(SamplesOf(target));
}

void PendingSound::MixInto(const MEDIA_FRAME& target) {
    const auto samples = SamplesOf(target);
    const int64_t lead = Lead(target);
    const bool covers = Covers(target);
    // Late sound gives way only to sound that is on time. An input that is always late is still heard.
    if (lead < 0 && covers) Drop(-lead);

    const auto rest = samples.subspan(std::clamp<int64_t>(lead, 0, std::ssize(samples)));
    Drop(MixAudioData(rest, m_samples));
    m_bInStep = covers && !rest.empty();
}

bool PendingSound::Prepare(SoundFormat from, SoundFormat to) {
    if (from == m_from && to == m_to && to.IsValid()) return true;

    *this = {};
    if (from != to || !to.IsValid()) {
        const int result = m_resampler.Open(from, AV_SAMPLE_FMT_S16, to);
        ZRLogEx(
            L"[AudioCapture] Resample in channel:%d out channel:%d in samplerate:%d out samplerate:%d resample open "
            L"return:%d",
            from.channels, to.channels, from.sampleRate, to.sampleRate, result);
        if (result < 0) return false;
    }
    m_from = from;
    m_to = to;
    return true;
}

int64_t PendingSound::Lead(const MEDIA_FRAME& target) const {
    if (!m_endPts || m_samples.empty()) return 0;
    const int64_t startPts = *m_endPts - SamplesToTicks(std::ssize(m_samples) / m_to.channels, m_to.sampleRate);
    const int64_t lead = startPts - target.pts;
    if (std::abs(lead) <= (m_bInStep ? kRunningTolerance : kStartingTolerance) || std::abs(lead) > kUnrelated) return 0;
    return TicksToSamples(lead, m_to.sampleRate) * m_to.channels;
}

void PendingSound::Drop(size_t samples) {
    m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(samples));
}
