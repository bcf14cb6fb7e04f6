/*
 * Serves paced silence into which a click sound is mixed. Samples go from a file through Load into
 * m_sound, CursorClick plays them, and the thread of m_silence, which was given a pointer to
 * m_sound, mixes them into the frames that LockFrame hands out. Init or LoadClickVoiceFile sets
 * the initialised flag and a stop clears it, both under m_stateLock.
 */
#include "ScreenCapture/CaptureAudioMixer/CMACCursorSoundCapture.h"

#include "Common/Media/SoundFile.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Text/Paths.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

const wchar_t* FailureText(SoundFile::Status status) {
    switch (status) {
        case SoundFile::kMissing: return L"Wave File Not Exist";
        case SoundFile::kCannotOpen: return L"avformat_open_input Failed";
        case SoundFile::kNoStreamInfo: return L"avformat_find_stream_info Failed";
        default: return L"Find Audio Stream And Decoder Failed";
    }
}

}  // namespace

HRESULT CMACCursorSoundCapture::AddClickVoiceFile(const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    const CSingleLock lock(m_stateLock);
    // A refused path is stored as empty, so a later Init cannot load the file named before it.
    m_path = accepted.value_or(L"");
    if (accepted) return S_OK;

    ZRLogEx(L"[MACCursor-Sound] Error: AddClickVoiceFile Path Is NULL Or Too Long");
    m_sound.Set({});
    m_bInitialized = false;
    return E_FAIL;
}

HRESULT CMACCursorSoundCapture::LoadClickVoiceFile(const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    if (!accepted) {
        ZRLogEx(L"[MACCursor-Sound] Error: AddClickVoiceFile Path Is NULL Or Too Long");
        return E_FAIL;
    }
    // Decoding runs before the lock is taken, so a slow file does not hold up Init or a stop.
    auto samples = Load(*accepted);
    if (!samples) return E_FAIL;
    const CSingleLock lock(m_stateLock);
    m_path = *accepted;
    // Only a stream that is not initialised drops its queue here; on an initialised one the queued
    // frames stay and just the sound changes.
    if (!m_bInitialized) m_silence.Frames().DropQueued();
    m_sound.Set(std::move(*samples));
    m_bInitialized = true;
    return S_OK;
}

HRESULT CMACCursorSoundCapture::CursorClick() {
    m_sound.Play();
    return S_OK;
}

HRESULT CMACCursorSoundCapture::Init() {
    if (!RequireClock(L"[MACCursor-Sound]")) return E_FAIL;

    const CSingleLock lock(m_stateLock);
    if (m_bInitialized) {
        ZRLogEx(L"[MACCursor-Sound] Warn: Init Is Already Init OK");
        return S_OK;
    }
    // Frames left from before a stop would otherwise reach the consumer first, with their old
    // times.
    m_silence.Frames().DropQueued();
    m_sound.Stop();
    LoadWave();
    m_bInitialized = true;
    return S_OK;
}

HRESULT CMACCursorSoundCapture::Start() {
    return m_silence.Start() ? S_OK : E_FAIL;
}

HRESULT CMACCursorSoundCapture::LockFrame(MEDIA_FRAME** frame) {
    // The null test comes before GetFrame, or a frame would leave the queue with nobody to give it
    // back.
    return frame ? Answer(frame, m_silence.Frames().GetFrame()) : E_FAIL;
}

HRESULT CMACCursorSoundCapture::UnlockFrame(MEDIA_FRAME* frame) {
    m_silence.Frames().PutEmptyFrame(frame);
    return S_OK;
}

HRESULT CMACCursorSoundCapture::GetStreamInfo(StreamInfo* info) {
    return Answer(info, m_silence.Description());
}

HRESULT CMACCursorSoundCapture::Control(int code, void*) {
    if (code == CAPTURESTREAM_CONTROL_STOP) Uninit();
    return S_OK;
}

void CMACCursorSoundCapture::LoadWave() {
    if (m_sound.IsLoaded()) return ZRLogEx(L"[MACCursor-Sound] Warn: LoadWave Is Already Load OK");

    // A failed load becomes an empty sound, which is why Init still succeeds.
    m_sound.Set(Load(m_path).value_or(std::vector<int16_t>{}));
}

std::optional<std::vector<int16_t>> CMACCursorSoundCapture::Load(const std::wstring& path) {
    SoundFile file = SoundFile::Load(path, kFormat);
    if (file.status == SoundFile::kLoaded) return std::move(file.samples);
    ZRLogEx(L"[MACCursor-Sound] Error: LoadWave %ls", FailureText(file.status));
    return std::nullopt;
}

void CMACCursorSoundCapture::Uninit() {
    const CSingleLock lock(m_stateLock);
    // The paced thread does not take m_stateLock, so it can be stopped while the lock is held.
    m_silence.StopThread();
    m_bInitialized = false;
}
