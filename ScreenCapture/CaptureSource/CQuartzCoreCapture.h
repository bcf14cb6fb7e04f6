#pragma once

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/BaseThread.h"
#include "Platform/Displays.h"
#include "ScreenCapture/CaptureBase/CScreenStream.h"

/// The screenshot stream: "BGRA" pictures of a whole display, each handed out once. Its thread stays one screenshot
/// ahead of the consumer, and LockFrame waits up to two seconds for it.
class CQuartzCoreCapture final : public CScreenStream, private BaseThread {
public:
    /// An identifier that no display has, such as 0, means the main display.
    explicit CQuartzCoreCapture(int displayId);
    ~CQuartzCoreCapture() override;

    HRESULT Init() override;
    HRESULT Start() override;
    using CScreenStream::LockFrame;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;

private:
    void svc() override;
    std::optional<Platform::Display> OpenDisplay();
    void MakeFrame(IppiSize pixels);
    void DescribeAs(IppiSize pixels, IppiSize points);
    void CopyToFrame();

    const int m_nRequestedDisplay;
    std::unique_ptr<Platform::ScreenReader> m_reader;
    std::atomic<bool> m_bInited = false;  ///< Once it is set, the reader is the thread's.
    SyncEvent m_captureRequest;
    SyncEvent m_frameReady;

    CFrameLock m_frameLock;
    OwnedFrame m_frame;
    bool m_bPending = false;  ///< The frame holds a screenshot that has not been handed out.
};
