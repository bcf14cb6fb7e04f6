#pragma once

#include "Common/Threading/SyncEvent.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureSource/AudioFramer.h"
#include "ScreenCapture/CaptureSource/AudioInput.h"
#include "ScreenCapture/CaptureSource/AudioNoise/AudioNoiseReduce.h"

/// A microphone, or what the system plays, as a stream of 16-bit stereo frames of 1764 samples. The device's thread
/// queues them; muting and noise reduction happen on the consumer's, in LockFrame. After a stop it can be started
/// again.
class CMACAudioCapture final
    : public scombase::Component<ICaptureStreamEx, ICaptureStream, ICaptureStreamProperty, IAudioVolumeSetting,
                                 IAudioCaptureNoise, ICaptureStreamControl> {
public:
    CMACAudioCapture(EAudioDeviceType type, const wchar_t* name);
    ~CMACAudioCapture() override;

    HRESULT Init() override;
    /// Waits up to a second for the first sound, and succeeds whether or not it came.
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;
    StreamInfo* GetStreamInfo() override { return &m_info; }
    HRESULT Control(int code, void* arg) override;
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) override;
    HRESULT SetVolume(float volume) override;
    HRESULT SetNoiseMode(int mode) override;
    HRESULT SetZrModeLevel(float level) override { return SetNoiseLevel(L"SetZrModeLevel", level); }
    HRESULT SetSpeexModeLevel(float level) override { return SetNoiseLevel(L"SetSpeexModeLevel", level); }

private:
    bool StartDevice();
    void OnBlock(const Platform::SoundBlock& block);
    HRESULT SetNoiseLevel(const wchar_t* operation, float level);
    void RestartNoiseReducer();

    /// Held by the operations that change the state. The device's thread never takes it.
    CCritical m_stateLock;
    AudioInput m_input;
    StreamInfo m_info{};
    bool m_bRunning = false;

    FramePool m_pool{0};
    std::optional<AudioFramer> m_framer;  ///< The device's thread has it while the stream runs.
    SyncEvent m_firstData{SyncEvent::kManualReset};
    std::atomic<bool> m_bMuted = false;

    CCritical m_noiseLock;
    std::unique_ptr<AudioNoiseReduce> m_pAudioNoise;
    float m_noiseLevel = 0;
};
