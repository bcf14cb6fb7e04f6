/*
 * Mixes several audio streams into one, paced by the first input, whose format and time stamps the
 * result keeps. A worker thread copies each frame of that primary into a pool frame, mixes the
 * other inputs into it and queues it; readers borrow it with LockFrame and give it back with
 * UnlockFrame. Inputs are added before Start, because the thread works on the list it finds when
 * it begins. A stop reaches the inputs first, then the thread, which still collects what the
 * primary holds unless a fast stop was asked for.
 */
#include "ScreenCapture/CaptureAudioMixer/CCaptureAudioMixer.h"

namespace {

/// Short, since sound that waits here is lost if the process is killed.
constexpr uint32_t kIdleMs = 5;

HRESULT Refuse(const wchar_t* reason) {
    ZRLogEx(L"[Capture-Audio-Mixer] Error: %ls", reason);
    return E_FAIL;
}

/// False if the stream has no frame.
bool CopyNextFrame(ICaptureStreamEx& stream, OwnedFrame& copy) {
    const LockedFrame frame(stream);
    if (!frame) return false;
    // Must come before Assign: copied afterwards, these fields, data pointer included, would aim
    // the copy at the stream's own frame.
    copy.audio = frame->audio;
    copy.Assign(BytesOf(*frame));
    copy.pts = frame->pts;
    copy.dts = frame->dts;
    copy.duration = frame->duration;
    return true;
}

}  // namespace

CCaptureAudioMixer::~CCaptureAudioMixer() {
    // Set first, so that the thread skips its final collecting and queued frames are dropped.
    m_bFastStop = true;
    Uninit();
}

HRESULT CCaptureAudioMixer::AddClickVoiceFile(const wchar_t* path) {
    // The source is kept only once it has a sound, so that a click without one fails, and a later path is loaded.
    auto source = ClickSource();
    if (!source) source = MakeComponent<CMACCursorSoundCapture>();
    if (Failed(source->LoadClickVoiceFile(path))) return Refuse(L"AddClickVoiceFile Gives No Sound");
    const CSingleLock lock(m_clickLock);
    // Checked again, since loading ran without the lock and another call may have stored a source
    // meanwhile.
    if (!m_pClickSource) m_pClickSource = std::move(source);
    return S_OK;
}

HRESULT CCaptureAudioMixer::AddInputStream(IUnknown* input) {
    if (!input) return Refuse(L"AddInputStream pInputStream Is NULL");
    auto stream = Query<ICaptureStreamEx>(input);
    if (!stream) return Refuse(L"AddInputStream pInputStream QueryInterface Failed");
    // Asking the input closes no loop: the table holds none, so what it asks in turn never comes back here.
    const auto info = Describe(*stream);
    if (!info || info->type != AV_STREAM_TYPE_AUDIO) return Refuse(L"AddInputStream pInputStream Is Not Audio");
    switch (m_inputs.Add(std::move(stream), L"AddInputStream", kMaxInputs)) {
        case FilterInput<ICaptureStreamEx>::kAdded: return S_OK;
        case FilterInput<ICaptureStreamEx>::kWouldLoop: return E_FAIL;
        case FilterInput<ICaptureStreamEx>::kFull: break;
    }
    return Refuse(L"AddInputStream Too Many Input Streams");
}

HRESULT CCaptureAudioMixer::GetOutputStream(IUnknown** out) {
    // The mixer is its own output stream.
    return scombase::GetInterface(Identity(), reinterpret_cast<void**>(out));
}

HRESULT CCaptureAudioMixer::CursorClick() {
    const auto source = ClickSource();
    return source ? source->CursorClick() : E_FAIL;
}

HRESULT CCaptureAudioMixer::Init() {
    // The exchange lets one caller through, so a repeated Init does not add the click source
    // twice. Uninit clears the flag.
    if (m_bInitialized.exchange(true)) {
        ZRLogEx(L"[Capture-Audio-Mixer] Warn: Init Already Initialized");
        return S_OK;
    }
    // Added after the inputs that are already there, so clicks set the pace only when there is no
    // other input.
    if (const auto source = ClickSource()) AddInputStream(source->Identity());
    for (const auto& input : m_inputs.All()) input->Init();
    // An ordinary stop leaves finished frames for the reader; those of an earlier run must not
    // precede the new sound.
    m_pool.DropQueued();
    return S_OK;
}

HRESULT CCaptureAudioMixer::Start() {
    for (const auto& input : m_inputs.All()) input->Start();
    const CSingleLock lock(m_stateLock);
    // Both flags are cleared before the thread starts, or it would not wait for the secondaries
    // and would skip the collecting at its end. A thread that already runs is kept.
    m_bInputsStopped = false;
    m_bFastStop = false;
    return IsRunning() || BaseThread::Start() ? S_OK : E_FAIL;
}

HRESULT CCaptureAudioMixer::LockFrame(MEDIA_FRAME** frame) {
    return frame ? Answer(frame, m_pool.GetFrame()) : E_FAIL;
}

HRESULT CCaptureAudioMixer::UnlockFrame(MEDIA_FRAME* frame) {
    m_pool.PutEmptyFrame(frame);
    return S_OK;
}

HRESULT CCaptureAudioMixer::GetStreamInfo(StreamInfo* info) {
    const auto primary = Primary(L"GetStreamInfo");
    // The primary can answer for the mixer because everything is mixed into its format.
    return primary && info ? primary->GetStreamInfo(info) : E_FAIL;
}

HRESULT CCaptureAudioMixer::Control(int code, void*) {
    if (code == CAPTURESTREAM_CONTROL_STOP) Uninit();
    if (code == CAPTURESTREAM_CONTROL_STOP_NOTICE) SendToAll(code);
    // Stops nothing by itself: it makes a stop that is under way or still to come discard what is
    // left. STOP_NOTICE, in contrast, reaches the inputs but leaves the thread running.
    if (code == CAPTURESTREAM_CONTROL_STOP_ABORT) m_bFastStop = true;
    return S_OK;
}

HRESULT CCaptureAudioMixer::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    const auto primary = Primary(L"GetProperty");
    if (!primary) return E_FAIL;
    const auto properties = Query<ICaptureStreamProperty>(primary);
    if (!properties) return Refuse(L"GetProperty pCaptureStreamProperty Is NULL");
    return properties->GetProperty(which, property);
}

HRESULT CCaptureAudioMixer::SetVolume(float volume) {
    // Asked only to fail and log when there are no inputs. Inputs without a volume setting are
    // passed over.
    if (!Primary(L"SetVolume")) return E_FAIL;
    for (const auto& input : m_inputs.All()) {
        if (const auto setting = Query<IAudioVolumeSetting>(input)) setting->SetVolume(volume);
    }
    return S_OK;
}

ComPtr<CMACCursorSoundCapture> CCaptureAudioMixer::ClickSource() const {
    const CSingleLock lock(m_clickLock);
    // Returns a counted reference, so callers can use the source after the lock is released.
    return m_pClickSource;
}

ComPtr<ICaptureStreamEx> CCaptureAudioMixer::Primary(const wchar_t* operation) const {
    if (auto primary = m_inputs.Get()) return primary;
    ZRLogEx(L"[Capture-Audio-Mixer] Error: %ls m_nInputStreamCount <= 0", operation);
    return nullptr;
}

void CCaptureAudioMixer::SendToAll(int code) {
    // Told separately, since it is not among the inputs before Init.
    if (const auto source = ClickSource()) source->Control(code, nullptr);
    for (const auto& input : m_inputs.All()) SendControl(input.Get(), code);
    m_bInputsStopped = true;
}

void CCaptureAudioMixer::Uninit() {
    // Comes before StopThread, so that the thread no longer waits for secondaries and the primary
    // can run dry.
    SendToAll(CAPTURESTREAM_CONTROL_STOP);
    Streams released;  // Let go of last, with no lock held: an input may call back.
    const CSingleLock stateLock(m_stateLock);
    StopThread();
    if (m_bFastStop) m_pool.DropQueued();
    m_bInitialized = false;
    released = m_inputs.Clear();
}

void CCaptureAudioMixer::svc() {
    // A copy of the list, whose references keep the inputs alive while the thread uses them.
    const Streams inputs = m_inputs.All();
    if (inputs.empty()) return;
    ICaptureStreamEx& primary = *inputs.front();
    Secondaries secondaries(inputs.begin() + 1, inputs.end());

    while (!IsAborted()) {
        if (!MixFrame(primary, secondaries)) WaitForAbort(kIdleMs);
    }
    // What the primary still holds. Counted, since a host's stream may ignore the stop and never run dry.
    for (size_t i = 0; i < kPoolFrames && !m_bFastStop; ++i) {
        if (!MixFrame(primary, secondaries)) break;
    }
}

bool CCaptureAudioMixer::MixFrame(ICaptureStreamEx& primary, Secondaries& secondaries) {
    OwnedFrame* frame = m_pool.GetEmptyFrame();
    // A pool frame is obtained first: without one, the primary's frame is left where it is for the
    // next try.
    if (!frame || !CopyNextFrame(primary, *frame)) {
        m_pool.PutEmptyFrame(frame);
        return false;
    }
    const SoundFormat format = SoundFormatOf(primary);
    for (auto& secondary : secondaries) {
        // The callback tells a secondary that is short of sound whether to go on waiting. It
        // pauses up to 5 ms each time and says no once the inputs are stopped or the thread is
        // aborted, so a silent input cannot hold up the stop.
        secondary.MixInto(*frame, format, [this] { return !m_bInputsStopped && !WaitForAbort(kIdleMs); });
    }
    // Queued only when every secondary is mixed in, since a reader may take it from here on.
    m_pool.PutFrame(frame);
    return true;
}
