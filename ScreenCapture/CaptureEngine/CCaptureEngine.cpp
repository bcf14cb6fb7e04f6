/*
 * Joins a screen, a microphone and the system's sound with their filters into one recording, and
 * writes it to a container file. The setters fill the helpers and m_param; Start then prepares the
 * sound, the picture and the file, in that order, and starts the threads. The engine's own thread
 * waits for the first picture, starts the sound from its time and moves finished frames to the
 * file, unless the container encodes inline. Stop drains what is left, closes the file and
 * destroys the helpers, so Init must come before the next setup.
 */
#include "ScreenCapture/CaptureEngine/CCaptureEngine.h"

#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureEngine/CCaptureAudioDummy.h"

namespace {

constexpr uint32_t kIdleMs = 1;

void LogStep(const wchar_t* step) {
    ZRLogEx(L"[CaptureEngine] CCaptureEngine::%ls", step);
}

// Always false, so that a caller can return it or put it behind `||`.
bool LogFailure(const wchar_t* reason) {
    ZRLogEx(L"[CaptureEngine] Error: %ls", reason);
    return false;
}

/// The stream as it comes out of the filter.
ComPtr<ICaptureStream> Through(ICaptureFilter& filter, const ComPtr<ICaptureStream>& stream) {
    // A filter that refuses the stream, or has no output, is left out: its effect is lost, but not
    // the recording.
    ComPtr<ICaptureStream> output;
    if (!Failed(filter.SetInputStream(stream.Get()))) filter.GetOutputStream(output.Put());
    return output ? output : stream;
}

/// 4:2:0 encoders take no odd size.
void MakeSizeEven(MediaEncodeParam& video) {
    // Clears the lowest bit: 1921 becomes 1920, and 1 becomes 0.
    video.width &= ~1;
    video.height &= ~1;
}

}  // namespace

CCaptureEngine::~CCaptureEngine() {
    // Must come before UnInit, since the running threads use the helpers.
    EndRecording();
    UnInit();
}

HRESULT CCaptureEngine::Init() {
    // A second call keeps the helpers, and with them the sources already set.
    if (!m_pHelpers) m_pHelpers = std::make_unique<Helpers>();
    return S_OK;
}

HRESULT CCaptureEngine::SetScreenCapturer(IUnknown* source, signed char drawCursor) {
    ZRLogEx(L"[CaptureEngine] CCaptureEngine::SetScreenCapturer pVideoCaptureSource:0x%08x", LowWord(source));
    auto stream = Query<ICaptureStream>(source);
    if (!CanBeSetUp() || !stream || !stream->GetStreamInfo()) return E_FAIL;

    m_pHelpers->screen = stream;
    // The cursor is drawn first, so the converter treats it as part of the picture.
    if (drawCursor) stream = Through(*m_pHelpers->videoCursor, stream);
    m_pHelpers->video->SetCaptureStream(Through(*m_pHelpers->converter, stream));
    return S_OK;
}

// The system's sound is the main stream and the microphone is mixed into it. A device of another
// type is accepted but not used.
HRESULT CCaptureEngine::SetAudioCapturer(IUnknown* source) {
    const auto stream = Query<ICaptureStream>(source);
    const StreamInfo* info = stream ? stream->GetStreamInfo() : nullptr;
    if (!CanBeSetUp() || !info) return E_FAIL;

    if (info->deviceType == AUDIO_DEVICE_INPUT) {
        m_pHelpers->microphone = stream;
        m_pHelpers->audio->SetCaptureInputSource(stream);
        // If there is no system sound, the silence that replaces it takes the microphone's format.
        m_silentFormat = SoundFormatOf(*stream);
        m_bNeedsSoundTrack = true;
    } else if (info->deviceType == AUDIO_DEVICE_OUTPUT) {
        m_pHelpers->systemAudio = stream;
        m_pHelpers->audio->SetCaptureSource(Through(*m_pHelpers->audioCursor, stream));
    }
    return S_OK;
}

HRESULT CCaptureEngine::SetEncodeParam(const EncodeParam* param) {
    // An open file means that a recording runs.
    if (!param || m_file) return E_FAIL;

    m_param.video = param->video;
    m_param.audio = param->audio;
    m_param.hostWord = param->hostWord;
    m_param.noAudio = param->noAudio;
    // The container and the video codec are fixed here, whatever the caller asks for.
    m_param.fileFormat = FourCC("CMP4");
    m_param.video.fourcc = FourCC("VTYV");
    m_param.video.frameRate = FrameRateOrDefault(param->video.frameRate);
    MakeSizeEven(m_param.video);

    if (!m_pHelpers) return S_OK;
    m_pHelpers->converter->SetEncodeParam(param);
    // Reaches only a screen that is already set, so SetScreenCapturer has to come first.
    if (const auto setting = Query<ICaptureStreamSetting>(m_pHelpers->screen)) setting->SetEncodeParam(param);
    return S_OK;
}

HRESULT CCaptureEngine::SetOutputFile(const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    // A refused path also clears the one set before.
    m_path = accepted.value_or(L"");
    return accepted || LogFailure(L"SetOutputFile Path Is NULL Or Too Long") ? S_OK : E_FAIL;
}

HRESULT CCaptureEngine::SetCropRect(tagRECT rect) {
    // Moves the end and keeps the start: 10 to 111 is 101 long, so the end becomes 110. The 64-bit
    // difference cannot overflow.
    const auto evenEnd = [](int64_t begin, int64_t end) { return static_cast<int32_t>(end - ((end - begin) & 1)); };
    rect.right = evenEnd(rect.left, rect.right);
    rect.bottom = evenEnd(rect.top, rect.bottom);
    if (m_pHelpers) m_pHelpers->converter->SetCropRect(rect);
    return S_OK;
}

HRESULT CCaptureEngine::AddClickAnimationItem(void* dib, int ms) {
    if (!m_pHelpers) return E_FAIL;
    m_pHelpers->videoCursor->AddClickAnimationItem(dib, ms);
    return S_OK;
}

HRESULT CCaptureEngine::AddClickVoiceFile(const wchar_t* path) {
    if (!m_pHelpers || Failed(m_pHelpers->audioCursor->AddClickVoiceFile(path))) return E_FAIL;
    // Clicks need a track to be heard in, even if no sound source is set.
    m_bNeedsSoundTrack = true;
    return S_OK;
}

HRESULT CCaptureEngine::CursorClick(int x, int y) {
    if (!m_pHelpers) return E_FAIL;
    m_pHelpers->videoCursor->Click(x, y);
    m_pHelpers->audioCursor->Click(x, y);
    return S_OK;
}

HRESULT CCaptureEngine::Start() {
    LogStep(L"Start");
    if (!CanBeSetUp() || !m_pHelpers->screen) {
        LogFailure(m_file ? L"Start Is Already Recording" : L"Start No Screen Source");
        return E_FAIL;
    }

    // A copy, so that what this recording finds out does not hold for the next.
    const auto param = std::make_unique<EncodeParam>(m_param);
    LogStep(L"Start Audio init");
    m_bRecordsAudio = !param->noAudio && PrepareAudio(*param);
    // Has to be settled before CreateFile, which hands these parameters to the container.
    param->noAudio = !m_bRecordsAudio;

    // The order matters: PrepareVideo settles the size that the file is created with, and
    // CreateFile asks the encoders for their extradata. On failure, EndRecording also stops the
    // sound sources that PrepareAudio may have started.
    if (!PrepareVideo(*param) || !CreateFile(*param) || !StartThreads()) {
        EndRecording();
        return E_FAIL;
    }
    LogStep(L"Start End");
    return S_OK;
}

bool CCaptureEngine::PrepareAudio(EncodeParam& param) {
    CAudioCapture& audio = *m_pHelpers->audio;
    // The microphone is only ever mixed into a main stream, so without the system's sound, silence
    // has to take that place. With neither a microphone nor a click sound, there is no track at
    // all.
    if (!m_pHelpers->systemAudio) {
        if (!m_bNeedsSoundTrack) return false;
        const auto silence = MakeComponent<CCaptureAudioDummy>(m_silentFormat.sampleRate, m_silentFormat.channels);
        audio.SetCaptureSource(Through(*m_pHelpers->audioCursor, silence));
    }

    // The format is read after Init has started the stream, and replaces the one that the caller
    // asked for.
    const StreamInfo* info = audio.Init() ? audio.GetStreamInfo() : nullptr;
    if (!info) return LogFailure(L"Start Audio Source Failed, Recording Without Audio");
    param.audio.sampleRate = info->sampleRate;
    param.audio.channels = info->channels;
    return audio.InitEncoder(param) || LogFailure(L"Start No Audio Encoder");
}

bool CCaptureEngine::PrepareVideo(EncodeParam& param) {
    CVideoCapture& video = *m_pHelpers->video;
    // No usable size was set, so the picture's own is taken. A width of 1 also ends up here, as it
    // was rounded to 0.
    if (param.video.width < 1 || param.video.height < 1) {
        const VideoInfo& picture = video.GetStreamInfo()->vidInfo;
        param.video.width = picture.width;
        param.video.height = picture.height;
        MakeSizeEven(param.video);
    }
    if (!IsPictureSize(param.video.width, param.video.height)) return LogFailure(L"Start Invalid Video Size");

    video.SetEncodeParam(param);
    if (!video.Init()) LogFailure(L"Start No Video Encoder");  // An inline container needs none.
    return true;
}

bool CCaptureEngine::CreateFile(const EncodeParam& param) {
    LogStep(L"Start FindFileFormat");
    const EncoderItem* unused = nullptr;
    const FileFormatItem* format =
        FindFileFormat(nullptr, param.fileFormat, param.video.fourcc, param.audio.fourcc, &unused, &unused);
    if (!format) return LogFailure(L"Start FindFileFormat Failed");

    LogStep(L"Start fnCreateFile");
    if (!m_file.emplace(*format, m_path.c_str(), param).IsOpen()) {
        // emplace leaves an object even if the file did not open, and the other methods would take
        // that for a running recording.
        m_file.reset();
        return LogFailure(L"Start fnCreateFile Failed");
    }
    ConfigureFile();
    return true;
}

bool CCaptureEngine::StartThreads() {
    // Null for a container that does not encode by itself, which sends the frames through the
    // queues. Both captures must know this before their threads start.
    const ContainerFile* inlineFile = m_file->IsInline() ? &*m_file : nullptr;
    m_pHelpers->video->SetInlineEncoder(inlineFile);
    m_pHelpers->audio->SetInlineEncoder(inlineFile);

    LogStep(L"Start VideoCapture Start");
    return (m_pHelpers->video->Start() && BaseThread::Start()) || LogFailure(L"Start VideoCapture Failed");
}

// Runs right after the file is created and again before it is closed, which also passes on what
// the encoders learned while encoding. Both times the audio thread is not running, as GetVOSData
// requires.
void CCaptureEngine::ConfigureFile() {
    m_file->Configure(m_pHelpers->video->GetXPS(),
                      m_bRecordsAudio ? m_pHelpers->audio->GetVOSData() : OwnedExtradata());
}

HRESULT CCaptureEngine::Stop() {
    // Without a recording there is nothing to complete, and this counts as success.
    const bool complete = EndRecording();
    UnInit();
    return complete ? S_OK : E_FAIL;
}

bool CCaptureEngine::EndRecording() {
    if (!m_pHelpers) return true;

    // Left running, a stream that the host keeps would bring old sound into the next recording.
    SendControl(m_pHelpers->systemAudio.Get(), CAPTURESTREAM_CONTROL_STOP);
    SendControl(m_pHelpers->microphone.Get(), CAPTURESTREAM_CONTROL_STOP);
    if (!m_file) return true;

    // The engine's thread ends first, so it can no longer start the sound or write to the file.
    // Stopping the audio then queues its last frames, and the loop below writes all that waits,
    // before the file is closed.
    StopThread();
    m_pHelpers->video->Stop();
    m_pHelpers->audio->Stop();
    while (WriteReadyFrames()) continue;

    ConfigureFile();
    const bool complete = m_file->Close();
    m_file.reset();
    return complete || LogFailure(L"Stop fnCloseFile Failed");
}

void CCaptureEngine::UnInit() {
    LogStep(L"Stop");
    ComPtr<ICaptureStream> screen;
    if (m_pHelpers) {
        // Keeps the screen alive until the helpers that draw from it are gone. The two captures go
        // before the filters, through which they pull their frames.
        screen = m_pHelpers->screen;
        m_pHelpers->video.reset();
        m_pHelpers->audio.reset();
    }
    LogStep(L"Stop Destroy CurserAction");
    m_pHelpers.reset();
    LogStep(L"Stop Destroy VideoSource");
    screen.Reset();
    LogStep(L"Stop End");
}

// For an inline container this only starts the sound and ends, as there are no queues to empty.
void CCaptureEngine::svc() {
    if (!WaitForVideo()) return;

    // An inline container encodes by itself, so it gets sound even if no encoder was found for it.
    if (m_bRecordsAudio || m_file->IsInline()) {
        // Makes the first picture the zero of the sound's times. Set before Start, because the
        // audio thread reads it for every frame.
        m_pHelpers->audio->SetStartTimeStamp(m_pHelpers->video->GetFirstTimeStamp());
        m_pHelpers->audio->Start();
    }
    while (!m_file->IsInline() && !IsAborted()) {
        if (!WriteReadyFrames()) WaitForAbort(kIdleMs);
    }
}

bool CCaptureEngine::WaitForVideo() {
    const CVideoCapture& video = *m_pHelpers->video;
    // A negative time means that no picture has come yet. An inline container is waited for until
    // its encoding has started.
    while (m_file->IsInline() ? !video.GetEncodeStarted() : video.GetFirstTimeStamp() < 0) {
        if (WaitForAbort(kIdleMs)) return false;
    }
    return true;
}

// Takes at most one picture and one sound per call, so a backlog of one does not hold up the
// other. False means that both queues were empty, which ends the draining in EndRecording.
bool CCaptureEngine::WriteReadyFrames() {
    const auto picture = m_pHelpers->video->GetFrame();
    if (picture) m_file->WriteVideo(picture->frame);
    const auto sound = m_pHelpers->audio->GetFrame();
    if (sound) m_file->WriteAudio(sound->frame, sound->packetSizes.data());
    return picture || sound;
}
