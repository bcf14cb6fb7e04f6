#pragma once

#include "Common/Media/ClickSound.h"
#include "Common/Media/FramePool.h"
#include "Common/Media/SoundFormat.h"
#include "Common/Threading/BaseThread.h"

/// Makes a frame of silence every 50 ms, at the time with which it is stamped. Frames that had to wait for the consumer
/// follow at once, with their own times, so the sound never has a hole.
class PacedSilence final : private BaseThread {
public:
    /// At most `frames` are queued or on loan. `click`, which must outlive this, is played into them.
    PacedSilence(SoundFormat format, size_t frames, ClickSound* click = nullptr)
        : BaseThread("silence"), m_format(format), m_pClick(click), m_pool(frames) {}
    ~PacedSilence() override { StopThread(); }

    /// Whether it runs now. It does not with a format that is not valid.
    bool Start() { return m_format.IsValid() && (IsRunning() || BaseThread::Start()); }
    using BaseThread::StopThread;

    StreamInfo Description() const;
    /// Where the consumer takes the frames and gives them back.
    FramePool& Frames() { return m_pool; }

private:
    void svc() override;
    void Fill(OwnedFrame& frame, int64_t index, int64_t time) const;

    const SoundFormat m_format;
    ClickSound* const m_pClick;
    FramePool m_pool;
};
