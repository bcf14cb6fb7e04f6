#pragma once

#include "ScreenCapture/CaptureBase/FilterInput.h"
#include "ScreenCapture/CaptureEngineEx/CCaptureBase.h"
#include "ScreenCapture/CaptureEngineEx/MouseRecord.h"

/// Records the mouse: one record for each picture. Its thread collects the mouse stream's records, and it stands
/// between a video stream and that stream's filter to see the pictures pass, pulled or pushed.
///
/// It answers no query for IEncodeFilterEx: the video filter announces the stop to the video stream. A new input may
/// come while it runs: the records and pictures that follow come from it, and a picture already lent goes back to the
/// stream that lent it.
class CCursorCapture final
    : public scombase::Extends<CaptureEngineEx::CCaptureBase, ICaptureStreamEx, ICaptureStreamPushFrameHandler,
                               ICaptureStreamControl, scombase::Unlisted<IEncodeFilterEx>> {
public:
    explicit CCursorCapture(std::shared_ptr<Timeline> timeline);
    ~CCursorCapture() override { EndThread(); }

    HRESULT Init() override;
    HRESULT Start() override { return CCaptureBase::Start(); }
    HRESULT Close() override;
    /// Takes both inputs, the mouse stream and the video stream, and tells them by their descriptions.
    HRESULT SetInputStream(ICaptureStreamEx* stream) override;
    HRESULT GetInputStream(ICaptureStreamEx** /*stream*/) override { return S_FALSE; }
    HRESULT SetEncodeSetting(const _StreamEncodeSetting* /*setting*/) override { return S_OK; }

    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;
    HRESULT Control(int code, void* arg) override;

    HRESULT EnablePushMode() override { return S_OK; }
    HRESULT PushFrame(MEDIA_FRAME* frame) override;
    HRESULT SetNextPushFrameHandler(ICaptureStreamPushFrameHandler* /*handler*/) override { return S_OK; }

private:
    void Record() override;
    void WritePendingRecord(int64_t pts);

    enum Slot : size_t { kVideo, kMouse };

    /// The video stream is kept after Close, since the video filter may be closed later than this one.
    FilterInput<ICaptureStreamEx> m_inputs{Identity(), L"[Cursor-Capture]"};
    CCritical m_recordLock;
    MouseRecord m_mouseRecord GUARDED_BY(m_recordLock);
};
