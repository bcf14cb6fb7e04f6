/*
 * Writes the mouse's records to a track of their own, in step with the pictures of a video stream.
 * Record, on the filter's thread, gathers records from the mouse stream into m_mouseRecord. Each
 * picture that passes through LockFrame or PushFrame then triggers WritePendingRecord, which
 * stamps what is pending with a time and writes it. m_recordLock guards the record between the two
 * threads.
 */
#include "ScreenCapture/CaptureEngineEx/CCursorCapture.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

CCursorCapture::CCursorCapture(std::shared_ptr<Timeline> timeline) : Extends("sc-mouse-track", std::move(timeline)) {
    m_EncodeSetting.param.fourcc = FourCC("mice");
}

HRESULT CCursorCapture::Init() {
    if (!RequireClock(L"[Cursor-Capture]")) return E_FAIL;
    CCaptureBase::Init();
    if (const auto mouse = m_inputs.Get(kMouse)) mouse->Start();
    if (const auto video = m_inputs.Get(kVideo)) video->Start();
    return S_OK;
}

HRESULT CCursorCapture::Close() {
    SendControl(m_inputs.Get(kMouse).Get(), CAPTURESTREAM_CONTROL_STOP);
    CCaptureBase::Close();
    m_inputs.Reset(kMouse);
    return S_OK;
}

HRESULT CCursorCapture::SetInputStream(ICaptureStreamEx* stream) {
    if (!stream) m_inputs.RefuseNoStream(L"SetInputStream");
    const auto info = stream ? Describe(*stream) : std::nullopt;
    if (info && info->type == AV_STREAM_TYPE_VIDEO) {
        if (!m_inputs.Set(ComPtr(stream), L"SetInputStream", kVideo)) return E_FAIL;
    } else if (info && info->type == AV_STREAM_TYPE_DATA && info->fourcc == FourCC("mice")) {
        if (!m_inputs.Set(ComPtr(stream), L"SetInputStream", kMouse)) return E_FAIL;
        ZRLogEx(L"[Cursor-Capture] Info: SetInputStream Add Split Audio Track ++++++++++");
    } else {
        return E_FAIL;
    }
    return S_OK;
}

void CCursorCapture::Record() {
    // The slot is read again on each pass, so a replaced mouse stream is picked up and an emptied
    // slot ends the loop.
    for (auto mouse = m_inputs.Get(kMouse); mouse && !IsAborted(); mouse = m_inputs.Get(kMouse)) {
        LockedFrame record(*mouse);
        // An answer other than S_OK ends the thread; S_OK without a record only means waiting for
        // the next poll.
        if (record.Result() != S_OK) return;
        if (record) {
            const CSingleLock lock(m_recordLock);
            m_mouseRecord.Collect(BytesOf(*record));
        } else {
            // Let go before the wait, so that the stream is not held locked while this thread
            // sleeps.
            record.Unlock();
            WaitForAbort(kPollMilliseconds);
        }
    }
}

void CCursorCapture::WritePendingRecord(int64_t pts) {
    // Copied, so that the track is not called with the lock held.
    std::optional<OwnedFrame> record;
    {
        const CSingleLock lock(m_recordLock);
        const MEDIA_FRAME* pending = m_mouseRecord.Pending();
        if (!pending) return;
        record = OwnedFrame::Payload(AV_STREAM_TYPE_DATA, BytesOf(*pending));
        // Marked under the same lock as the copy, so a record that arrives in between cannot be
        // marked as written unseen.
        m_mouseRecord.MarkWritten();
    }
    record->pts = record->dts = pts;
    Write(*record);
}

HRESULT CCursorCapture::LockFrame(MEDIA_FRAME** frame) {
    const auto video = m_inputs.Lend(kVideo);
    if (!video) return E_FAIL;
    // Read first: the source may take a whole interval to answer.
    const int64_t pts = ToTicks(m_pTimeline->Read().recorded);
    video->LockFrame(frame);
    WritePendingRecord(pts);
    return S_OK;
}

HRESULT CCursorCapture::UnlockFrame(MEDIA_FRAME* frame) {
    const auto lender = m_inputs.Lender();
    return lender && *lender ? (*lender)->UnlockFrame(frame) : E_FAIL;
}

HRESULT CCursorCapture::GetStreamInfo(StreamInfo* info) {
    const auto video = m_inputs.Get(kVideo);
    return video ? video->GetStreamInfo(info) : E_FAIL;
}

// Only a stop is passed on, and only to the video stream; the mouse stream is stopped by Close.
HRESULT CCursorCapture::Control(int code, void* /*arg*/) {
    if (code == CAPTURESTREAM_CONTROL_STOP || code == CAPTURESTREAM_CONTROL_STOP_NOTICE) {
        SendControl(m_inputs.Get(kVideo).Get(), code);
    }
    return S_OK;
}

HRESULT CCursorCapture::PushFrame(MEDIA_FRAME* frame) {
    if (!frame) return E_FAIL;
    // A pushed picture brings its own time, whereas LockFrame takes the timeline's.
    WritePendingRecord(frame->pts);
    return S_OK;
}
