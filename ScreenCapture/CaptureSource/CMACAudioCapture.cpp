/*
 * Turns blocks of sound from an input device into queued frames that a consumer locks, reads and
 * gives back. Init opens the device and settles the stream's format, and Start makes a new framer
 * before the device runs. From then on OnBlock fills the pool through the framer, while LockFrame
 * empties it. The state lock guards opening, starting and stopping, and the noise lock guards the
 * reducer. Where both are needed, the state lock is taken first.
 */
#include "ScreenCapture/CaptureSource/CMACAudioCapture.h"

#include <cmath>

#include "Common/Media/StreamQueries.h"
#include "Common/Media/Time.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

constexpr uint32_t kFirstDataWaitMs = 1000;
constexpr float kMutedVolume = 1e-6F;

/// From kNoiseReduced on, the modes are the reducer's methods in their order.
enum NoiseMode { kNoiseUnreduced = 0, kNoiseReduced = 1, kLastNoiseMode = 3 };

// LockFrame hands a whole frame to the reducer as one block, so the two sizes must agree.
static_assert(AudioFramer::kFrameSamples == AudioNoiseReduce::kBlockSamples);

}  // namespace

CMACAudioCapture::CMACAudioCapture(EAudioDeviceType type, const wchar_t* name) : m_input(L"[MAC-Audio]", type, name) {
    ZRLogEx(L"Info: [MAC-Audio] Select Device:%ls, ID: %d", name ? name : L"", m_input.Id());
    m_info.deviceType = type;
}

CMACAudioCapture::~CMACAudioCapture() {
    // Members are destroyed in reverse order, so the framer and the pool go before m_input. Its
    // callback uses both, hence the stop comes first.
    m_input.Stop();
}

HRESULT CMACAudioCapture::Init() {
    const CSingleLock lock(m_stateLock);
    if (!g_IsInitBaseOk) {
        ZRLogEx(L"Error: [MAC-Audio] Init Failed g_IsInitBaseOk Is FALSE Device ID: %d", m_input.Id());
        return E_FAIL;
    }
    if (m_input.IsOpen()) {
        ZRLogEx(L"Warn: [MAC-Audio] Init Already Initialized Device ID: %d", m_input.Id());
        return S_OK;
    }
    // The callback holds a bare pointer to this object, which must therefore outlive the running
    // input.
    if (!m_input.Open([this](const Platform::SoundBlock& block) { OnBlock(block); })) {
        ZRLogEx(L"Error: [MAC-Audio] Init configureAudioUnit Failed Device ID: %d", m_input.Id());
        return E_FAIL;
    }

    m_info.type = AV_STREAM_TYPE_AUDIO;
    m_info.fourcc = FourCC("PCM ");
    // A noise mode that was chosen early keeps its rate.
    if (m_info.sampleRate == 0) m_info.sampleRate = m_input.SampleRate();
    m_info.channels = AudioFramer::kChannels;
    m_info.bitsPerSample = kBitsPerSample;
    ZRLogEx(L"Info: [MAC-Audio] Init %ls Audio OK Device ID: %d", m_input.Side(), m_input.Id());
    return S_OK;
}

// The wait happens after StartDevice has released the state lock, so Control can stop the stream
// meanwhile. If the stream already runs and has had sound, the event is still set and the wait
// ends at once.
HRESULT CMACAudioCapture::Start() {
    if (!StartDevice()) return E_FAIL;
    m_firstData.Wait(kFirstDataWaitMs);
    return S_OK;
}

bool CMACAudioCapture::StartDevice() {
    const CSingleLock lock(m_stateLock);
    if (m_bRunning) return true;
    // All of this comes before the input starts, because OnBlock uses the framer without a lock.
    // The event is reset here too, since a reset after the start could erase the signal of the
    // first block.
    if (m_input.IsOpen()) {
        // Nothing of an earlier recording may get into this one.
        m_pool.DropQueued();
        RestartNoiseReducer();
        m_framer.emplace(m_pool, m_input.SampleRate(), m_info.sampleRate, m_input.Id());
        m_firstData.Reset();
    }
    m_bRunning = m_input.Start();
    return m_bRunning;
}

void CMACAudioCapture::OnBlock(const Platform::SoundBlock& block) {
    if (m_framer) m_framer->Add(block);
    if (!m_firstData.IsSet()) m_firstData.Set();
}

HRESULT CMACAudioCapture::LockFrame(MEDIA_FRAME** frame) {
    return frame ? Answer(frame, LockFrame()) : E_FAIL;
}

MEDIA_FRAME* CMACAudioCapture::LockFrame() {
    MEDIA_FRAME* frame = m_pool.GetFrame();
    if (!frame) return nullptr;
    // Muting clears the bytes but still delivers the frame, so the stream keeps its pace. It comes
    // before the reducer, which thus goes on receiving blocks and keeps its place in time.
    if (m_bMuted) std::ranges::fill(BytesOf(*frame), 0);

    // Held throughout the processing, so that SetNoiseMode cannot destroy the reducer in the
    // middle of a frame.
    const CSingleLock lock(m_noiseLock);
    if (m_pAudioNoise && m_pAudioNoise->Process(&frame->audio) == S_OK) {
        // The reduced sound lags what was captured, so it began that much earlier.
        const int64_t lag = SamplesToTicks(m_pAudioNoise->Lag(), frame->audio.sampleRate);
        // At 48000 samples a second, a lag of 480 samples moves both stamps back by 10 ms.
        frame->pts -= lag;
        frame->dts -= lag;
    }
    return frame;
}

HRESULT CMACAudioCapture::UnlockFrame(MEDIA_FRAME* frame) {
    m_pool.PutEmptyFrame(frame);
    return S_OK;
}

HRESULT CMACAudioCapture::GetStreamInfo(StreamInfo* info) {
    const CSingleLock lock(m_stateLock);
    return Answer(info, m_info);
}

HRESULT CMACAudioCapture::Control(int code, void* /*arg*/) {
    // Both codes stop the device in the same way and differ only in the log. The queue is left
    // alone here; the next StartDevice empties it.
    if (code != CAPTURESTREAM_CONTROL_STOP && code != CAPTURESTREAM_CONTROL_STOP_NOTICE) return E_FAIL;
    ZRLogEx(L"Info: [MAC-Audio-Volume] Control %ls %ls Audio Device ID: %d",
            code == CAPTURESTREAM_CONTROL_STOP ? L"Stop" : L"Stop Notice", m_input.Side(), m_input.Id());

    const CSingleLock lock(m_stateLock);
    m_input.Stop();
    m_bRunning = false;
    return S_OK;
}

HRESULT CMACAudioCapture::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    if (!property) ZRLogEx(L"Error: [MAC-Audio] GetProperty pProperty Is NULL Device ID: %d", m_input.Id());
    const bool isMicrophone = m_input.Type() == AUDIO_DEVICE_INPUT;
    return AnswerRecordType(isMicrophone ? RECORD_TYPE_MICROPHONE : RECORD_TYPE_SYSTEM_AUDIO, which, property);
}

HRESULT CMACAudioCapture::SetVolume(float volume) {
    // The volume is only a switch: 0 mutes, while 0.3 and 1 both leave the samples as they are.
    const bool muted = std::abs(volume) <= kMutedVolume;
    m_bMuted = muted;
    ZRLogEx(L"Info: [MAC-Audio] SetVolume %ls Audio Device ID: %d", muted ? L"Close" : L"Open", m_input.Id());
    return S_OK;
}

HRESULT CMACAudioCapture::SetNoiseMode(int mode) {
    const CSingleLock lock(m_stateLock);
    // The framer was built for the rate in m_info, which must therefore not change under a running
    // stream.
    if (m_bRunning) {
        ZRLogEx(L"Error: [MAC-Audio] SetNoiseMode Failed While Running Device ID: %d", m_input.Id());
        return E_FAIL;
    }
    if (mode == kNoiseUnreduced || mode == kNoiseReduced) m_info.sampleRate = AudioNoiseReduce::kSampleRate;

    // Any mode first removes the old reducer and its level. Modes 1 to 3 then make a new one with
    // methods 0 to 2, so mode 3 selects method 2; any other mode leaves the stream without a
    // reducer.
    const CSingleLock noiseLock(m_noiseLock);
    m_pAudioNoise.reset();
    m_noiseLevel = 0;
    if (mode >= kNoiseReduced && mode <= kLastNoiseMode) {
        m_pAudioNoise = std::make_unique<AudioNoiseReduce>();
        m_pAudioNoise->SetMethod(mode - kNoiseReduced);
        m_pAudioNoise->Init();
    }
    return S_OK;
}

HRESULT CMACAudioCapture::SetNoiseLevel(const wchar_t* operation, float level) {
    const CSingleLock lock(m_noiseLock);
    // The level belongs to a reducer, so a mode that makes one has to be chosen first. A later
    // SetNoiseMode puts the level back to 0.
    if (!m_pAudioNoise) {
        ZRLogEx(L"Error: [MAC-Audio] %ls Failed m_pAudioNoise Is NULL Device ID: %d", operation, m_input.Id());
        return E_FAIL;
    }
    m_noiseLevel = level;
    m_pAudioNoise->SetNoiseReduceIntensity(level);
    return S_OK;
}

void CMACAudioCapture::RestartNoiseReducer() {
    const CSingleLock lock(m_noiseLock);
    if (!m_pAudioNoise) return;
    m_pAudioNoise->Init();
    // Given again after Init, so that the level chosen before the recording applies to it as well.
    m_pAudioNoise->SetNoiseReduceIntensity(m_noiseLevel);
}
