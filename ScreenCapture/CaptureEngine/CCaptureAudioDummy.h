#pragma once

#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureBase/PacedSilence.h"

/// Silence in real time. It stands in for the system's sound, to give a microphone or the clicks a track.
class CCaptureAudioDummy final : public scombase::Component<ICaptureStream> {
public:
    CCaptureAudioDummy(int sampleRate, int channels) : m_silence({sampleRate, channels}, kPoolFrames) {}

    HRESULT Init() override { return RequireClock(L"[CCaptureAudioDummy]") ? S_OK : E_FAIL; }
    /// Fails for a format that no sound has.
    HRESULT Start() override { return m_silence.Start() ? S_OK : E_FAIL; }
    MEDIA_FRAME* LockFrame() override { return m_silence.Frames().GetFrame(); }
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override {
        m_silence.Frames().PutEmptyFrame(frame);
        return S_OK;
    }
    StreamInfo* GetStreamInfo() override { return &m_streamInfo; }

private:
    static constexpr size_t kPoolFrames = 128;

    PacedSilence m_silence;
    StreamInfo m_streamInfo = m_silence.Description();
};
