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
    if (m_pMouseStream) m_pMouseStream->Start();
    if (m_pVideoStream) m_pVideoStream->Start();
    return S_OK;
}

HRESULT CCursorCapture::Close() {
    SendControl(m_pMouseStream.Get(), CAPTURESTREAM_CONTROL_STOP);
    CCaptureBase::Close();
    m_pMouseStream.Reset();
    return S_OK;
}

HRESULT CCursorCapture::SetInputStream(ICaptureStreamEx* stream) {
    enum Slot : size_t { kVideo, kMouse };
    if (!stream) m_links.RefuseNoStream(L"SetInputStream");
    const auto info = stream ? Describe(*stream) : std::nullopt;
    if (info && info->type == AV_STREAM_TYPE_VIDEO) {
        if (!m_links.Set(kVideo, stream, L"SetInputStream")) return E_FAIL;
        m_pVideoStream = ComPtr(stream);
    } else if (info && info->type == AV_STREAM_TYPE_DATA && info->fourcc == FourCC("mice")) {
        if (!m_links.Set(kMouse, stream, L"SetInputStream")) return E_FAIL;
        ZRLogEx(L"[Cursor-Capture] Info: SetInputStream Add Split Audio Track ++++++++++");
        m_pMouseStream = ComPtr(stream);
    } else {
        return E_FAIL;
    }
    return S_OK;
}

void CCursorCapture::Record() {
    while (m_pMouseStream && !IsAborted()) {
        LockedFrame record(*m_pMouseStream);
        if (record.Result() != S_OK) return;
        if (record) {
            const CSingleLock lock(m_recordLock);
            m_mouseRecord.Collect(BytesOf(*record));
        } else {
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
        m_mouseRecord.MarkWritten();
    }
    record->pts = record->dts = pts;
    Write(*record);
}

HRESULT CCursorCapture::LockFrame(MEDIA_FRAME** frame) {
    if (!m_pVideoStream) return E_FAIL;
    // Read first: the source may take a whole interval to answer.
    const int64_t pts = ToTicks(m_pTimeline->Read().recorded);
    m_pVideoStream->LockFrame(frame);
    WritePendingRecord(pts);
    return S_OK;
}

HRESULT CCursorCapture::UnlockFrame(MEDIA_FRAME* frame) {
    return m_pVideoStream ? m_pVideoStream->UnlockFrame(frame) : E_FAIL;
}

HRESULT CCursorCapture::GetStreamInfo(StreamInfo* info) {
    return m_pVideoStream ? m_pVideoStream->GetStreamInfo(info) : E_FAIL;
}

HRESULT CCursorCapture::Control(int code, void* /*arg*/) {
    if (code == CAPTURESTREAM_CONTROL_STOP || code == CAPTURESTREAM_CONTROL_STOP_NOTICE) {
        SendControl(m_pVideoStream.Get(), code);
    }
    return S_OK;
}

HRESULT CCursorCapture::PushFrame(MEDIA_FRAME* frame) {
    if (!frame) return E_FAIL;
    WritePendingRecord(frame->pts);
    return S_OK;
}
