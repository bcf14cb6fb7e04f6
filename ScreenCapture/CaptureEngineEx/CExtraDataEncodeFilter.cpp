#include "ScreenCapture/CaptureEngineEx/CExtraDataEncodeFilter.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/Time.h"
#include "Interface/FourCC.h"

namespace {

/// A record that arrives this soon after the pause began was still made for the recording.
constexpr int64_t kPauseGrace = 100 * kNanosecondsPerMillisecond;

NLEScreenRecordingStreamType RecordTypeFor(uint32_t codec) {
    switch (codec) {
        case FourCC("mark"): return RECORD_TYPE_MARK;
        case FourCC("keyb"): return RECORD_TYPE_KEYBOARD;
        default: return RECORD_TYPE_UNKNOWN;
    }
}

}  // namespace

HRESULT CExtraDataEncodeFilter::SetEncodeSetting(const _StreamEncodeSetting* setting) {
    if (CCaptureBase::SetEncodeSetting(setting) == S_OK) m_extradata.recordType = RecordTypeFor(setting->param.fourcc);
    return S_OK;
}

void CExtraDataEncodeFilter::Record() {
    if (!m_pSrcStream) return;
    while (!IsAborted()) {
        const HRESULT taken = TakeRecord();
        if (Failed(taken)) return;
        if (taken == S_FALSE) WaitForAbort(kPollMilliseconds);
    }
    // A marker that was set just before the stop belongs to the recording.
    TakeTail([this] { return TakeRecord() == S_OK; });
}

/// S_FALSE if there is none.
HRESULT CExtraDataEncodeFilter::TakeRecord() {
    const LockedFrame record(*m_pSrcStream);
    if (Failed(record.Result())) return record.Result();
    if (record) WriteRecord(*record);
    return record ? S_OK : S_FALSE;
}

void CExtraDataEncodeFilter::WriteRecord(MEDIA_FRAME record) {
    const Timeline::Moment moment = m_pTimeline->Read();
    if (moment.pausedSince && moment.now - *moment.pausedSince >= kPauseGrace) return;
    // The recorded time, which stands still in a pause, as for the mouse track: a track's times never run backwards.
    record.pts = record.dts = ToTicks(moment.recorded);
    Write(record);
}
