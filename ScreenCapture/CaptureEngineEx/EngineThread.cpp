#include "ScreenCapture/CaptureEngineEx/EngineThread.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Threading/Guarded.h"
#include "ScreenCapture/CaptureBase/Clock.h"

std::shared_ptr<EngineThread> EngineThread::Launch(std::shared_ptr<MessageQueue> messages, Filters filters,
                                                   Streams webcams) {
    const bool startsAtOnce = webcams.empty();
    auto thread = std::make_shared<EngineThread>(std::move(messages), std::move(filters), std::move(webcams));
    thread->m_pSelf = thread;
    if (!thread->Start()) {
        thread->m_pSelf.reset();
        return nullptr;
    }
    if (startsAtOnce) thread->FinishStarting();
    return thread;
}

EngineThread::EngineThread(std::shared_ptr<MessageQueue> messages, Filters filters, Streams webcams)
    : BaseThread("sc-engine"),
      m_pMessages(std::move(messages)),
      m_filters(std::move(filters)),
      m_webcams(std::move(webcams)) {}

EngineThread::~EngineThread() {
    StopThread();
}

void EngineThread::FinishStarting() {
    m_hurryEvent.Set();
    m_startedEvent.Wait(INFINITE);
}

void EngineThread::Finish() {
    Abort();
    if (IsCurrentThread()) {
        m_bFinishedByCallback = true;
        m_pMessages->DropAll();
    } else {
        m_pMessages->Wake();
        Wait(INFINITE);
    }
}

void EngineThread::svc() {
    const auto self = std::move(m_pSelf);
    Guarded("engine start", [this] { StartFilters(); });
    m_webcams.clear();
    m_filters.clear();
    m_startedEvent.Set();

    while (!m_bFinishedByCallback) {
        const bool isLastRound = IsAborted();
        if (m_pMessages->DeliverNext()) continue;
        if (isLastRound) return;
        m_pMessages->WaitForMessage();
    }
}

void EngineThread::StartFilters() {
    for (const auto& webcam : m_webcams) WaitForPicture(*webcam);
    for (const auto& filter : m_filters) filter->Start();
}

void EngineThread::WaitForPicture(ICaptureStreamEx& webcam) {
    const int64_t limit = NowNs() + kNanosecondsPerSecond;
    while (!LockedFrame(webcam) && NowNs() < limit) {
        if (m_hurryEvent.Wait(1) == WAIT_SIGNALLED) return;
    }
}
