#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/PacedSilence.h"

/// A stream of 44100 Hz stereo that is silent but for a sound at every click. It is the mixer's last input.
class CMACCursorSoundCapture final : public scombase::Component<ICaptureStreamEx, ICaptureStreamControl> {
public:
    /// Names the file that Init loads. A path that is refused leaves the stream without a sound.
    HRESULT AddClickVoiceFile(const wchar_t* path);
    /// Loads the file at once, in place of the sound that the stream had, and so stands for Init: the next Init finds
    /// the stream initialised. Fails, with a log line and the old sound kept, if it gives none.
    HRESULT LoadClickVoiceFile(const wchar_t* path);
    /// The next frame begins with the sound. May be called from any thread.
    HRESULT CursorClick();

    /// Succeeds without a sound too. A sound, once loaded, stays.
    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;
    /// After a stop, what is queued can still be taken, until the next Init.
    HRESULT Control(int code, void* arg) override;

private:
    static constexpr SoundFormat kFormat{44100, 2};
    static constexpr size_t kPoolFrames = 256;

    void LoadWave() REQUIRES(m_stateLock);
    /// Empty, with a log line, if the file gives no sound.
    static std::optional<std::vector<int16_t>> Load(const std::wstring& path);
    void Uninit();

    CCritical m_stateLock;
    std::wstring m_path GUARDED_BY(m_stateLock);
    bool m_bInitialized GUARDED_BY(m_stateLock) = false;

    ClickSound m_sound;
    PacedSilence m_silence{kFormat, kPoolFrames, &m_sound};
};
