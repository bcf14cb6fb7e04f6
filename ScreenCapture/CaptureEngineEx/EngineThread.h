#pragma once

#include <memory>
#include <vector>

#include "Common/Threading/BaseThread.h"
#include "Interface/ComPtr.h"
#include "Interface/Engines.h"
#include "ScreenCapture/CaptureEngineEx/MessageQueue.h"

/// The engine's thread for one recording: it starts the filters, and then delivers their messages.
///
/// It knows nothing of the engine and keeps itself alive, because from its callback the host may stop the engine,
/// start it again or release it.
class EngineThread final : private BaseThread {
public:
    using Filters = std::vector<ComPtr<IEncodeFilter>>;
    using Streams = std::vector<ComPtr<ICaptureStreamEx>>;

    /// The filters are started once each of `webcams` has delivered a picture or has been given a second to do so.
    /// Without webcams, that is before this returns. Null if no thread can be created.
    static std::shared_ptr<EngineThread> Launch(std::shared_ptr<MessageQueue> messages, Filters filters,
                                                Streams webcams);

    EngineThread(std::shared_ptr<MessageQueue> messages, Filters filters, Streams webcams);
    ~EngineThread() override;

    /// Waits for no webcam any longer. On return the filters have been started and the thread has let go of them.
    void FinishStarting();
    /// Delivers what is still queued and ends the thread; no callback follows. From the callback itself it cannot wait,
    /// so the rest is dropped. Call it with no lock held that the callback could want.
    void Finish();

private:
    void svc() override;
    void StartFilters();
    void WaitForPicture(ICaptureStreamEx& webcam);

    const std::shared_ptr<MessageQueue> m_pMessages;
    std::shared_ptr<EngineThread> m_pSelf;
    Filters m_filters;
    Streams m_webcams;
    SyncEvent m_hurryEvent{SyncEvent::kManualReset};
    SyncEvent m_startedEvent{SyncEvent::kManualReset};
    bool m_bFinishedByCallback = false;
};
