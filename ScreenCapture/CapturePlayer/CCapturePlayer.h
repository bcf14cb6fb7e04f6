#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/BaseThread.h"
#include "Interface/Engines.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"

/// Previews a video stream: its thread pulls pictures at the stream's frame rate and hands each new one to the host as
/// "BGRA". A callback may stop the player, but neither start it again nor drop the last reference to it. A new stream
/// is refused while it plays. Stop and Start may overlap from several threads: each returns, and the player is left
/// playing or stopped.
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
    /// The host's stream as "BGRA", and how to show it.
    struct OpenedStream {
        ComPtr<ICaptureStreamEx> stream;
        bool isFlipped = false;
        int64_t interval = 0;
        bool isUsed = false;  ///< Started once already.
    };

    static OpenedStream Open(const ComPtr<ICaptureStreamEx>& host);
    HRESULT StartThread();
    void RequestStop();

    void svc() override;
    bool StartStream();
    bool TakeNewPicture(OwnedFrame& display, std::optional<int64_t>& lastPts);
    void Show(const OwnedFrame& display);

    /// Guards the streams and the start and the end of the thread. It is held while waiting for the thread, which so
    /// never takes it, and never while a stream is called.
    CCritical m_stateLock;
    std::atomic<bool> m_bRunning = false;

    // These change only while there is no thread, and the thread reads them without the lock.
    FilterInput<ICaptureStreamEx> m_input{Identity(), L"[Capture-Player]"};  ///< The host's stream.
    OpenedStream m_opened;

    CCritical m_showLock;  ///< Held while the show callback runs.
    CaptureMessageCallback m_fnCallback = nullptr;
    void* m_pCallbackUserData = nullptr;
    CaptureShowCallback m_fnShowCallback = nullptr;
    void* m_pShowUserData = nullptr;
};
