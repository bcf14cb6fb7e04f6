#include "ScreenCapture/CaptureEngineEx/AudioRules.h"

#include <utility>

#include "Common/Media/Time.h"

int64_t BytesFor(const AudioFrame& sound, int64_t ticks) {
    return TicksToSamples(ticks, sound.sampleRate) * sound.channels * (sound.bitsPerSample / 8);
}

MEDIA_FRAME CutBefore(MEDIA_FRAME frame, int64_t time) {
    const int64_t cut = time - frame.pts;
    if (cut <= 0) return frame;
    const int64_t bytes = BytesFor(frame.audio, cut);
    if (bytes < 0 || bytes >= frame.audio.size) return frame;

    frame.audio.data += bytes;
    frame.audio.size -= static_cast<int32_t>(bytes);
    frame.duration -= static_cast<int32_t>(cut);
    frame.pts = frame.dts = time;
    return frame;
}

bool PauseGate::CheckIsNeedThrowFrame(int64_t pts, int64_t duration, std::span<const _ZR_PAUSE_INFO> pauses,
                                      int64_t now) {
    const bool thrown = FallsIntoPause(pts, duration, pauses, now);
    if (thrown) m_llThrownTotal += duration * kNanosecondsPerTick;
    return thrown;
}

bool PauseGate::FallsIntoPause(int64_t pts, int64_t duration, std::span<const _ZR_PAUSE_INFO> pauses, int64_t now) {
    for (const _ZR_PAUSE_INFO& pause : pauses) {
        const int64_t start = ToTicks(pause.start);
        if (pause.IsOpen()) {
            if (pts >= start) return true;
            return pts + duration >= start && m_llThrownTotal < m_llPausedTotal + (now - pause.start);
        }
        if (pts < start) return m_llThrownTotal < m_llPausedTotal;
        // Also a frame that reaches past the end: kept, it would be stamped later than those that follow it.
        if (pts < ToTicks(pause.end)) return true;

        ++m_nPassed;
        m_llPausedTotal += pause.length;
        if (m_llThrownTotal < m_llPausedTotal) return true;
    }
    return false;
}

std::optional<int64_t> AudioProgress::After(int64_t pts) {
    constexpr int64_t kReportEvery = 200 * kTicksPerMillisecond;
    if (m_anchor <= 0) m_anchor = std::exchange(m_reference, pts);
    if (pts - m_reference <= kReportEvery) return std::nullopt;
    m_reference = pts;
    return pts - m_anchor;
}
