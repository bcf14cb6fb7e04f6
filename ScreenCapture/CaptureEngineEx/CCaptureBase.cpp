/*
 * Carries an encode filter through its life. Init starts the input, completes the encode setting
 * from what it delivers, opens an encoder if that setting needs one, and launches a thread that
 * sleeps on the start event. Start wakes the thread into the derived class's Record; Abort asks it
 * to end, and Close waits for it before letting go of the input. Timing goes through the shared
 * timeline, so Start, Pause, Resume and Abort on one filter act on all that hold the same
 * timeline. The setters only store values, so whatever the encoder depends on has to be set before
 * Init.
 */
#include "ScreenCapture/CaptureEngineEx/CCaptureBase.h"

#include "Common/Media/StreamQueries.h"
#include "Common/Media/Time.h"
#include "Common/Text/Utf8.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

namespace CaptureEngineEx {

namespace {

/// How long the tail and the drain of a stop may take together.
constexpr int64_t kLongestEnding = 3 * kNanosecondsPerSecond;

/// More than any codec allows, so that each gives its best.
constexpr int32_t kAudioBitrate = 512'000;

HRESULT RefuseNull(const char* operation, const char* what) {
    ZRLogEx(L"[CCaptureBase] Error: %s %s Is NULL", operation, what);
    return E_FAIL;
}

void FitToHardware(MediaEncodeParam& video, CaptureQuality quality) {
    // The cap comes first because the bitrate below is computed from the frame rate that remains.
    if (video.frameRate > kMaxHardwareFrameRate) {
        video.frameRate = kMaxHardwareFrameRate;
        ZRLogEx(L"[CCaptureBase]Warn: Init Resetting video param framerate:%lf", video.frameRate);
    }
    video.videoBitrate = HardwareBitrate(video.width, video.height, video.frameRate, quality);
}

}  // namespace

HRESULT CCaptureBase::Init() {
    if (!RequireClock(L"[CCaptureBase]")) return E_FAIL;
    // A repeated Init leaves the input, the encoder and the thread as they are.
    if (m_bInited) return S_OK;
    // Without an input only a data stream counts as ready; it can be given one later, as the
    // engine does with the mouse filter.
    const bool ready = m_pSrcStream ? PrepareInput() : m_EncodeSetting.type == AV_STREAM_TYPE_DATA;
    m_bInited = ready && BaseThread::Start();
    // Ready but not initialised can only mean that the thread did not start, which the engine
    // reports as E_NO_THREAD.
    m_bLacksThread = ready && !m_bInited;
    return m_bInited ? S_OK : E_FAIL;
}

/// Starts the input, completes the setting from what it delivers, and opens the encoder for that.
bool CCaptureBase::PrepareInput() {
    if (const HRESULT result = m_pSrcStream->Start(); Failed(result)) {
        ZRLogEx(L"[CCaptureBase] Error: Init m_pSrcStream Start Failed hr:0x%08x", result);
        return false;
    }
    const StreamInfo source = Describe(*m_pSrcStream).value_or(DefaultStreamInfo());
    // Sound is taken as it arrives: the source's rate and channels overwrite the ones set, so that
    // the encoder is opened for the frames it will get.
    if (m_EncodeSetting.type == AV_STREAM_TYPE_AUDIO) {
        m_EncodeSetting.param.sampleRate = source.sampleRate;
        m_EncodeSetting.param.channels = source.channels;
    } else if (m_EncodeSetting.type == AV_STREAM_TYPE_VIDEO) {
        CompleteVideoSetting(source);
    }
    // Asked only now, since CompleteVideoSetting may have changed the codec that decides it.
    return !NeedsEncoder(source) || OpenEncoder();
}

void CCaptureBase::CompleteVideoSetting(const StreamInfo& source) {
    MediaEncodeParam& video = m_EncodeSetting.param;
    const VideoInfo& picture = source.vidInfo;
    video.frameRate = FrameRateOrDefault(video.frameRate);
    // One missing dimension replaces both: 1280x0 with a 1920x1080 source becomes 1920x1080, never
    // a mixture of the two.
    if (video.width <= 0 || video.height <= 0) {
        video.width = picture.width;
        video.height = picture.height;
    }
    // Motion JPEG from the source is kept as it is. The setting takes over its codec here, and
    // NeedsEncoder answers false for such a source.
    if (source.fourcc == FourCC("MJPG")) video.fourcc = FourCC("MJPG");
    if (NeedsEncoder(source)) return;

    // Without an encoder the size in the setting has to be what the crop leaves. If 800x600 of a
    // 1920x1080 picture is kept, the setting says 800x600; a crop that keeps the whole picture
    // leaves the setting alone.
    const tagRECT kept = KeptByCrop(m_rcCrop, picture.width, picture.height);
    if (CropWidth(kept) < picture.width || CropHeight(kept) < picture.height) {
        video.width = static_cast<int32_t>(CropWidth(kept));
        video.height = static_cast<int32_t>(CropHeight(kept));
    }
}

bool CCaptureBase::NeedsEncoder(const StreamInfo& source) const {
    return m_EncodeSetting.type != AV_STREAM_TYPE_DATA && source.fourcc != FourCC("MJPG") &&
           TraitsOf(m_EncodeSetting.param.fourcc).encoding == Encoding::kPlugIn;
}

bool CCaptureBase::OpenEncoder() {
    // A reference, so that a fallback also changes the codec in the setting, from which the engine
    // later creates the track.
    uint32_t& codec = m_EncodeSetting.param.fourcc;
    const CodecTraits traits = TraitsOf(codec);
    // This fails only if no plug-in has the codec, and then no fallback is tried. A plug-in that
    // was found but did not open gets past here and is caught by IsOpen below.
    if (!CallInit(traits.entry)) {
        RefuseNull("Init FindEncoderInfo", "m_pEncoderItem");
        return false;
    }
    // A pushed codec falls back in the engine, which has to know that it failed.
    if (!m_encoder.IsOpen() && traits.fallBack != 0 && !traits.isPushed) {
        ZRLogEx(L"[CCaptureBase]Warn: Init hwaccel encoder Failed, Resetting software encoder!!!");
        codec = traits.fallBack;
        if (!CallInit(codec)) {
            RefuseNull("Init FindEncoderInfo Software", "m_pEncoderItem");
            return false;
        }
    }
    if (!m_encoder.IsOpen()) {
        RefuseNull("Init m_pEncoderItem fnInit Failed", "m_hEncoder");
        return false;
    }
    CreateExtraData();
    return true;
}

bool CCaptureBase::CallInit(uint32_t entry) {
    const auto param = std::make_unique<EncodeParam>();
    param->fileFormat = m_nFileFormat;
    if (m_EncodeSetting.type == AV_STREAM_TYPE_AUDIO) {
        param->audio = m_EncodeSetting.param;
        param->audio.audioBitrate = kAudioBitrate;
    } else {
        // The encoder gets a copy, so the hardware cap and the bitrate chosen below do not reach
        // m_EncodeSetting.
        param->video = m_EncodeSetting.param;
        // The software codec receives the quality level in the bitrate field; hardware gets a
        // computed bitrate there.
        if (entry == kSoftwareCodec) param->video.videoBitrate = m_nQuality;
        if (TraitsOf(entry).isHardware) FitToHardware(param->video, m_nQuality);
    }
    return m_encoder.Open(entry, *param) != PlugInEncoder::kNoEncoder;
}

void CCaptureBase::CreateExtraData() {
    if (!m_encoder.IsOpen()) return;
    m_extradata = m_encoder.Extradata();
    // The assignment above replaces the whole record, so the record type has to be put in again.
    m_extradata.recordType = m_nRecordType;
}

void CCaptureBase::Write(const MEDIA_FRAME& frame, const int* packetSizes) {
    if (!m_pOutputESStream) return;
    m_pOutputESStream->WriteFrame(&frame, packetSizes);
    m_bHasWritten = true;
}

void CCaptureBase::BeginEnding() {
    m_llEndingDeadline = NowNs() + kLongestEnding;
}

bool CCaptureBase::IsEndingOverdue(const char* what) {
    // Until BeginEnding the deadline is INT64_MAX, so nothing is overdue. An ending begun at 10 s
    // is overdue from 13 s on.
    if (NowNs() < m_llEndingDeadline) return false;
    if (!std::exchange(m_bEndingCut, true)) {
        ZRLogEx(
            L"[CCaptureBase] Warn: the stop took more than %.0f s; the %s is cut short, and the \"%ls\" track ends "
            L"with what it has",
            static_cast<double>(kLongestEnding) / kNanosecondsPerSecond, what,
            FourCCText(m_EncodeSetting.param.fourcc).c_str());
    }
    return true;
}

void CCaptureBase::ReportRecordTime(int64_t ticks) const {
    m_callback.Send(CAPTURE_MESSAGE_RECORD_TIME, static_cast<int>(ticks / kTicksPerMillisecond));
}

void CCaptureBase::svc() {
    m_startEvent.Wait(INFINITE);
    // EndThread sets the same event, so the flag tells a real start from a mere release of the
    // thread.
    if (m_bStartCalled) Record();
}

void CCaptureBase::EndThread() {
    // The abort is requested before the event is set, so a thread that was still waiting finds it
    // as soon as it wakes.
    BaseThread::Abort();
    m_startEvent.Set();
    Wait(INFINITE);
}

HRESULT CCaptureBase::Start() {
    // The timeline starts first because Record may read its start time at once, and the flag is
    // set before the event because svc checks it on waking.
    m_pTimeline->Start();
    m_bStopAbort = false;
    m_bStartCalled = true;
    m_startEvent.Set();
    return S_OK;
}

HRESULT CCaptureBase::Pause() {
    m_pTimeline->Pause();
    return S_OK;
}

HRESULT CCaptureBase::Resume() {
    m_pTimeline->Resume();
    return S_OK;
}

HRESULT CCaptureBase::Abort() {
    m_pTimeline->Stop();
    BaseThread::Abort();
    return S_OK;
}

HRESULT CCaptureBase::StopAbort() {
    // Set before the source is told, so that TakeTail stops taking frames at its next check.
    m_bStopAbort = true;
    SendControl(m_pSrcStream.Get(), CAPTURESTREAM_CONTROL_STOP_ABORT);
    return S_OK;
}

HRESULT CCaptureBase::StopNotice() {
    SendControl(m_pSrcStream.Get(), CAPTURESTREAM_CONTROL_STOP_NOTICE);
    return S_OK;
}

HRESULT CCaptureBase::Close() {
    // The input stops first, so that the tail the thread takes can run out. The encoder's
    // configuration is read again only after the thread has ended and no longer uses the encoder,
    // and the input is released last because the thread reads from it.
    SendControl(m_pSrcStream.Get(), CAPTURESTREAM_CONTROL_STOP);
    Abort();
    EndThread();
    CreateExtraData();
    m_pSrcStream.Reset();
    return S_OK;
}

HRESULT CCaptureBase::SetInputStream(ICaptureStreamEx* stream) {
    if (!stream) return RefuseNull("SetInputStream", "pInputStream");
    m_pSrcStream = ComPtr(stream);
    return S_OK;
}

// The caller receives a reference of its own and has to release it.
HRESULT CCaptureBase::GetInputStream(ICaptureStreamEx** stream) {
    if (!m_pSrcStream) return RefuseNull("GetInputStream", "m_pSrcStream");
    if (!stream) return E_FAIL;
    *stream = ComPtr(m_pSrcStream).Detach();
    return S_OK;
}

HRESULT CCaptureBase::SetOutputStream(ICaptureESStream* track) {
    if (!track) return RefuseNull("SetOutputStream", "pESStream");
    m_pOutputESStream = ComPtr(track);
    return S_OK;
}

HRESULT CCaptureBase::SetEncodeSetting(const _StreamEncodeSetting* setting) {
    if (!setting) return RefuseNull("SetEncodeSetting", "pEncodeSetting");
    m_EncodeSetting = *setting;
    return S_OK;
}

HRESULT CCaptureBase::GetEncodeSetting(_StreamEncodeSetting* setting) {
    return setting ? Answer(setting, m_EncodeSetting) : RefuseNull("GetEncodeSetting", "pEncodeSetting");
}

HRESULT CCaptureBase::SetFileFormat(uint32_t fourcc) {
    m_nFileFormat = fourcc;
    return S_OK;
}

HRESULT CCaptureBase::GetFileFormat(uint32_t* fourcc) {
    return Answer(fourcc, m_nFileFormat);
}

HRESULT CCaptureBase::SetRecordType(NLEScreenRecordingStreamType type) {
    // Stored in both places, since CreateExtraData does nothing for a filter without an open
    // encoder.
    m_nRecordType = m_extradata.recordType = type;
    return S_OK;
}

HRESULT CCaptureBase::GetRecordType(NLEScreenRecordingStreamType* type) {
    return Answer(type, m_nRecordType);
}

HRESULT CCaptureBase::SetQuality(CaptureQuality quality) {
    m_nQuality = quality;
    return S_OK;
}

HRESULT CCaptureBase::SetCropRect(tagRECT rect) {
    m_rcCrop = rect;
    return S_OK;
}

HRESULT CCaptureBase::GetExtradata(_EncoderExtradata** extradata) {
    // Hands out the address of the member, not a copy, so it is valid only while the filter lives,
    // and Close renews what it points to.
    return Answer(extradata, &m_extradata);
}

HRESULT CCaptureBase::SetCallback(CaptureMessageCallback callback, void* user) {
    m_callback = {callback, user};
    // S_FALSE tells the engine that this filter does not report the record time, so it goes on to
    // the next one. A filter that does report it overrides this and answers S_OK.
    return S_FALSE;
}

}  // namespace CaptureEngineEx
