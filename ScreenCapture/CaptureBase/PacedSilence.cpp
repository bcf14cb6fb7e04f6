#include "ScreenCapture/CaptureBase/PacedSilence.h"

#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

constexpr int kFramesPerSecond = 20;
constexpr int64_t kInterval = kNanosecondsPerSecond / kFramesPerSecond;
constexpr uint32_t kPoolFullWaitMs = 40;

/// At 11025 Hz, 50 ms is no whole number of samples. Some frames take one more, so that the sound keeps time.
constexpr int64_t SamplesInFrame(int64_t index, int sampleRate) {
    return (index + 1) * sampleRate / kFramesPerSecond - index * sampleRate / kFramesPerSecond;
}

}  // namespace

StreamInfo PacedSilence::Description() const {
    return {.type = AV_STREAM_TYPE_AUDIO,
            .fourcc = FourCC("PCM "),
            .sampleRate = m_format.sampleRate,
            .channels = m_format.channels,
            .bitsPerSample = kBitsPerSample};
}

void PacedSilence::svc() {
    const int64_t start = NowNs();
    for (int64_t index = 0; !IsAborted();) {
        const int64_t due = start + index * kInterval;
        SleepToNs(due, *this);
        if (NowNs() < due) continue;  // A stop cut the sleep short.
        if (OwnedFrame* frame = m_pool.GetEmptyFrame()) {
            Fill(*frame, index++, due);
            m_pool.PutFrame(frame);
        } else {
            WaitForAbort(kPoolFullWaitMs);
        }
    }
}

void PacedSilence::Fill(OwnedFrame& frame, int64_t index, int64_t time) const {
    frame.audio = {.sampleRate = m_format.sampleRate, .channels = m_format.channels, .bitsPerSample = kBitsPerSample};
    frame.Resize(SamplesInFrame(index, m_format.sampleRate) * m_format.channels * sizeof(int16_t));
    frame.pts = frame.dts = ToTicks(time);
    frame.duration = ToTicks(kInterval);

    // Consumers mix into the frames that they borrow.
    std::ranges::fill(SamplesOf(frame), 0);
    if (m_pClick) m_pClick->MixInto(SamplesOf(frame));
}
