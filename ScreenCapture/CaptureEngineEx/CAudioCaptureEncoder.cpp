#include "ScreenCapture/CaptureEngineEx/CAudioCaptureEncoder.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/OwnedFrame.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

/// A longer gap is not of the filter's making: the source's stamps are off, or it was silent.
constexpr int64_t kLongestFilledGap = 2 * kTicksPerSecond;

/// An encoder may hand out what it holds in parts. One that never runs dry must not hold the stop up for ever.
constexpr int kMostDrainCalls = 1 << 16;

}  // namespace

HRESULT CAudioCaptureEncoder::Init() {
    if (!RequireClock(L"[Audio-Encoder]")) return E_FAIL;
    if (!m_pSrcStream) {
        ZRLogEx(L"[Audio-Encoder] Error: Init Failed m_pSrcStream Is NULL");
        return E_FAIL;
    }
    return CCaptureBase::Init();
}

HRESULT CAudioCaptureEncoder::SetCallback(CaptureMessageCallback callback, void* user) {
    CCaptureBase::SetCallback(callback, user);
    return S_OK;
}

void CAudioCaptureEncoder::Record() {
    m_llStartTime = m_pTimeline->StartTime();
    ReportRecordTime(0);
    while (!WaitForAbort(kPollMilliseconds)) TakeFrame();

    // The source has been stopped by now. What it still holds, and then what the encoder holds, is the tail.
    TakeTail([this] { return TakeFrame(); });
    if (!m_bStopAbort) Drain();
}

void CAudioCaptureEncoder::Drain() {
    for (int call = 0; call < kMostDrainCalls; ++call) {
        if (!EncoderAndOut(nullptr)) return;
    }
    ZRLogEx(L"[Audio-Encoder] Error: the encoder did not run dry in %d calls", kMostDrainCalls);
}

bool CAudioCaptureEncoder::TakeFrame() {
    const LockedFrame frame(*m_pSrcStream);
    if (frame && !BytesOf(*frame).empty()) RecordFrame(*frame);
    return static_cast<bool>(frame);
}

void CAudioCaptureEncoder::RecordFrame(MEDIA_FRAME frame) {
    if (m_bFirstFrame) {
        if (frame.pts + frame.duration <= ToTicks(m_llStartTime)) return;
        frame = CutBefore(frame, ToTicks(m_llStartTime));
        m_bFirstFrame = false;
    }
    const auto pauses = m_pTimeline->PausesAfter(m_gate.PausesPassed());
    if (m_gate.CheckIsNeedThrowFrame(frame.pts, frame.duration, pauses, NowNs())) return;

    frame.pts -= ToTicks(m_llStartTime + m_gate.PausedTotal());
    EncoderAndOut(&frame);
    if (const auto ticks = m_progress.After(frame.pts)) ReportRecordTime(*ticks);
}

/// A null frame asks for what the encoder still holds.
bool CAudioCaptureEncoder::EncoderAndOut(const MEDIA_FRAME* frame) {
    const uint32_t codec = m_EncodeSetting.param.fourcc;
    if (HasEncoder()) {
        int* packetSizes = nullptr;
        const MEDIA_FRAME* packets = Encode(frame, &packetSizes);
        if (packets) Write(*packets, packetSizes);
        return packets != nullptr;
    }
    if (frame && (codec == FourCC("S16L") || codec == FourCC("PCM "))) {
        WriteRaw(*frame);
        return true;
    }
    return false;
}

/// Players count raw samples and ignore their stamps. So the gap or overlap that the start and each pause leave is
/// closed here, as an encoder would do it; otherwise the sound would drift from the picture pause by pause.
void CAudioCaptureEncoder::WriteRaw(MEDIA_FRAME frame) {
    if (m_nPausesJoined != m_gate.PausesPassed()) {
        if (frame.pts + frame.duration <= m_llRawEnd) return;
        WriteSilenceBefore(frame);
        frame = CutBefore(frame, m_llRawEnd);
        m_nPausesJoined = m_gate.PausesPassed();
    }
    Write(frame);
    m_llRawEnd = frame.pts + frame.duration;
}

void CAudioCaptureEncoder::WriteSilenceBefore(const MEDIA_FRAME& frame) {
    const int64_t gap = frame.pts - m_llRawEnd;
    const int64_t bytes = gap <= kLongestFilledGap ? BytesFor(frame.audio, gap) : 0;
    if (bytes <= 0) return;

    auto silence = OwnedFrame::Audio(frame.audio.sampleRate, frame.audio.channels, static_cast<size_t>(bytes));
    silence.pts = silence.dts = m_llRawEnd;
    silence.duration = static_cast<int32_t>(gap);
    Write(silence);
}
