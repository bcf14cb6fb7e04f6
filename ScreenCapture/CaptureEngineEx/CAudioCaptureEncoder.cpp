#include "ScreenCapture/CaptureEngineEx/CAudioCaptureEncoder.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/OwnedFrame.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

/// A longer gap is not of the filter's making: the source's stamps are off, or it was silent.
constexpr int64_t kLongestFilledGap = 2 * kTicksPerSecond;

/// An encoder's packets lie this close to where the clock says the recording is: its delay, and the sound's way from
/// the device, are far shorter. One further off is stamped wrongly.
constexpr int64_t kFarFromClock = 10 * kTicksPerSecond;
/// How far beyond the clock an encoder's sound may end: what it held at the stop, padded to whole frames.
constexpr int64_t kLongestOverhang = kTicksPerSecond;
/// What rounding may put a packet before the end of the one before it.
constexpr int64_t kRoundingSlack = kTicksPerMillisecond;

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
        if (IsEndingOverdue("drain") || !EncoderAndOut(nullptr)) return;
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
        if (packets && IsInTime(*packets)) {
            // The packets of a list are spread over the duration, so one that lies is cut to what can be.
            MEDIA_FRAME believed = *packets;
            const int64_t latestEnd = std::max(believed.pts, ToTicks(m_pTimeline->Read().recorded)) + kLongestOverhang;
            believed.duration = static_cast<int32_t>(std::min<int64_t>(believed.duration, latestEnd - believed.pts));
            Write(believed, packetSizes);
        }
        return packets != nullptr;
    }
    if (frame && (codec == FourCC("S16L") || codec == FourCC("PCM "))) {
        WriteRaw(*frame);
        return true;
    }
    return false;
}

/// A packet stamped before the end of the one before, or far from where the clock says the recording is, is dropped:
/// the track's later samples are timed from each one before them, so one absurd stamp would ruin the rest.
bool CAudioCaptureEncoder::IsInTime(const MEDIA_FRAME& packets) {
    const int64_t now = ToTicks(m_pTimeline->Read().recorded);
    const bool isInTime = packets.pts >= m_llEncodedEnd - kRoundingSlack && packets.pts >= now - kFarFromClock &&
                          packets.pts <= now + kFarFromClock;
    if (isInTime) {
        // A duration can lie as a stamp can, and no sound can end beyond where the recording is.
        m_llEncodedEnd = std::min(packets.pts + std::max(packets.duration, 0), std::max(packets.pts, now));
    } else if (!std::exchange(m_bToldTimes, true)) {
        ZRLogEx(
            L"[Audio-Encoder] Error: a packet stamped %.3f s is dropped: the sound before it ends at %.3f s, and the "
            L"recording is at %.3f s; this is logged once",
            static_cast<double>(packets.pts) / kTicksPerSecond,
            static_cast<double>(std::max<int64_t>(m_llEncodedEnd, 0)) / kTicksPerSecond,
            static_cast<double>(now) / kTicksPerSecond);
    }
    return isInTime;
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
