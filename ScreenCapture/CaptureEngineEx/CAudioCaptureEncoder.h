#pragma once

#include "ScreenCapture/CaptureEngineEx/AudioRules.h"
#include "ScreenCapture/CaptureEngineEx/CCaptureBase.h"

/// Records an audio stream: cuts it to the start, leaves the pauses out, and encodes it or writes it as it is.
class CAudioCaptureEncoder final : public CaptureEngineEx::CCaptureBase {
public:
    explicit CAudioCaptureEncoder(std::shared_ptr<Timeline> timeline)
        : CCaptureBase("sc-audio-encode", std::move(timeline)) {}
    ~CAudioCaptureEncoder() override { EndThread(); }

    HRESULT Init() override;
    HRESULT SetCallback(CaptureMessageCallback callback, void* user) override;

private:
    void Record() override;
    bool TakeFrame();
    void RecordFrame(MEDIA_FRAME frame);
    /// False if nothing came out.
    bool EncoderAndOut(const MEDIA_FRAME* frame);
    /// Asks the encoder for what it holds until it has nothing left.
    void Drain();
    bool IsInTime(const MEDIA_FRAME& packets);
    void WriteRaw(MEDIA_FRAME frame);
    void WriteSilenceBefore(const MEDIA_FRAME& frame);

    // The filter's thread alone uses these.
    int64_t m_llStartTime = 0;
    bool m_bFirstFrame = true;
    PauseGate m_gate;
    AudioProgress m_progress;
    int64_t m_llRawEnd = 0;                  ///< Where the raw sound written so far ends, in ticks.
    int64_t m_llEncodedEnd = INT64_MIN / 2;  ///< Where the encoded sound written so far ends, in ticks.
    bool m_bToldTimes = false;
    std::optional<size_t> m_nPausesJoined;  ///< The pauses that lay behind the last raw frame.
};
