#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/BaseThread.h"
#include "Interface/Engines.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"

/// Previews a video stream: its thread pulls pictures at the stream's frame rate and hands each new one to the host as
/// "BGRA". A callback may stop the player, but neither start it again nor drop the last reference to it.
class CCapturePlayer final
    : public scombase::Component<ICapturePlayer, ICapturePlayerCallback, ICapturePlayerShowCallback>,
      private BaseThread {
public:
    CCapturePlayer();
    ~CCapturePlayer() override;

    HRESULT Init() override;
    HRESULT SetCaptureStream(IUnknown* stream) override;
    HRESULT SetDisplayWindow(void* window, int* view) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT ClearView(int view) override;
    HRESULT ClearAllViews() override;
    HRESULT SetCallback(CaptureMessageCallback callback, void* user) override;
    HRESULT SetShowCallback(CaptureShowCallback callback, void* user) override;

private:
    void OpenStream();
    void RequestStop();

    void svc() override;
    bool StartStream();
    bool TakeNewPicture(OwnedFrame& display, std::optional<int64_t>& lastPts);
    void Show(const OwnedFrame& display);

    /// Serialises SetCaptureStream, Start and Stop. It is held while waiting for the thread, which so never takes it.
    CCritical m_stateLock;
    std::atomic<bool> m_bRunning = false;

    // These change only while there is no thread.
    ComPtr<ICaptureStreamEx> m_pHostStream;
    SourceLinks m_links{Identity(), L"[Capture-Player]"};
    ComPtr<ICaptureStreamEx> m_pCaptureStream;  ///< The host's stream as "BGRA".
    bool m_bStreamUsed = false;
    bool m_bFlip = false;
    int64_t m_interval = 0;

    CCritical m_showLock;  ///< Held while the show callback runs.
    CaptureMessageCallback m_fnCallback = nullptr;
    void* m_pCallbackUserData = nullptr;
    CaptureShowCallback m_fnShowCallback = nullptr;
    void* m_pShowUserData = nullptr;
};
