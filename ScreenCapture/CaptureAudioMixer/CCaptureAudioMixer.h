#pragma once

#include <vector>

#include "ScreenCapture/CaptureAudioMixer/CMACCursorSoundCapture.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"
#include "ScreenCapture/CaptureBase/SecondaryInput.h"

/// An audio stream whose frames are those of its first input, the primary, with all other inputs mixed in on a thread
/// of its own. Every operation may be called from any thread.
///
/// An input added while the mixer runs is held, but not mixed in: the thread mixes the inputs that it started with. A
/// stop lets the inputs go. What they had captured is mixed first and can still be taken, until the next Init, unless
/// CAPTURESTREAM_CONTROL_STOP_ABORT came before.
class CCaptureAudioMixer final : public scombase::Component<ICaptureAudioMixer, ICaptureStreamEx, ICaptureStreamControl,
                                                            ICaptureStreamProperty, IAudioVolumeSetting>,
                                 private BaseThread {
public:
    CCaptureAudioMixer() : BaseThread("audio mixer") {}
    ~CCaptureAudioMixer() override;

    HRESULT InitMixer() override { return S_OK; }
    HRESULT AddClickVoiceFile(const wchar_t* path) override;
    HRESULT AddInputStream(IUnknown* input) override;
    HRESULT GetOutputStream(IUnknown** out) override;
    HRESULT CursorClick() override;

    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;

    HRESULT Control(int code, void* arg) override;
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) override;
    HRESULT SetVolume(float volume) override;

private:
    using Streams = std::vector<ComPtr<ICaptureStreamEx>>;
    using Secondaries = std::vector<SecondaryInput<ICaptureStreamEx>>;

    static constexpr size_t kMaxInputs = 10;
    static constexpr size_t kPoolFrames = 256;

    ComPtr<CMACCursorSoundCapture> ClickSource() const;
    /// Null, with a log line that names `operation`, if there are no inputs.
    ComPtr<ICaptureStreamEx> Primary(const wchar_t* operation) const;

    void SendToAll(int code);
    void Uninit();

    void svc() override;
    /// False if the primary has no frame or the pool no room.
    bool MixFrame(ICaptureStreamEx& primary, Secondaries& secondaries);

    /// Serialises the thread's start and stop. No input is called while it is held, so a host's input may call back.
    CCritical m_stateLock ACQUIRED_BEFORE(m_clickLock);
    std::atomic<bool> m_bInitialized = false;

    /// Copies of the inputs are taken for each call, so that no lock is held during it, and a stop cannot release an
    /// input meanwhile.
    FilterInput<ICaptureStreamEx> m_inputs{Identity(), L"[Capture-Audio-Mixer]"};
    mutable CCritical m_clickLock;
    ComPtr<CMACCursorSoundCapture> m_pClickSource GUARDED_BY(m_clickLock);

    std::atomic<bool> m_bInputsStopped = false;
    std::atomic<bool> m_bFastStop = false;
    FramePool m_pool{kPoolFrames};
};
