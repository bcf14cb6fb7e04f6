// The arithmetic of recording sound. Frames are stamped in ticks, the timeline counts nanoseconds.
#pragma once

#include <optional>
#include <span>

#include "Interface/Frames.h"
#include "ScreenCapture/CaptureEngineEx/Timeline.h"

/// The bytes that `ticks` of this sound take, in whole samples.
int64_t BytesFor(const AudioFrame& sound, int64_t ticks);

/// The frame from `time` on, in the same buffer. Unchanged if it begins later, or if nothing would be left.
MEDIA_FRAME CutBefore(MEDIA_FRAME frame, int64_t time);

/// Decides, frame by frame, which sound falls into a pause. A sound device cannot be paused, and its frames arrive
/// late, so the decision goes by their stamps. Whole frames are thrown, about as many as the pauses lasted.
class PauseGate {
public:
    /// `pauses` are those after the first PausesPassed(), oldest first.
    bool CheckIsNeedThrowFrame(int64_t pts, int64_t duration, std::span<const _ZR_PAUSE_INFO> pauses, int64_t now);

    /// The pauses that the frames have left behind, and their length together.
    size_t PausesPassed() const { return m_nPassed; }
    int64_t PausedTotal() const { return m_llPausedTotal; }

private:
    bool FallsIntoPause(int64_t pts, int64_t duration, std::span<const _ZR_PAUSE_INFO> pauses, int64_t now);

    size_t m_nPassed = 0;
    int64_t m_llPausedTotal = 0;
    int64_t m_llThrownTotal = 0;
};

/// Says when the recorded time is to be reported: about five times in a second of sound.
class AudioProgress {
public:
    /// The ticks to report after the frame stamped `pts`, if any.
    std::optional<int64_t> After(int64_t pts);

private:
    int64_t m_anchor = 0;
    int64_t m_reference = 0;
};
