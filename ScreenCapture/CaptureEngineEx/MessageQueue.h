#pragma once

#include <deque>

#include "Common/Threading/SyncEvent.h"
#include "ScreenCapture/CaptureEngineEx/MessageTarget.h"

/// Carries messages from the filters to the host, so that a slow host never holds up a recording. Every operation may
/// be called from any thread.
class MessageQueue {
public:
    void SetHost(MessageTarget host);
    void Post(int message, int param1, int param2);
    /// Gives the host the oldest message, with no lock held. False if there is none.
    bool DeliverNext();
    /// Returns after a Post or a Wake, or after a short while.
    void WaitForMessage();
    void Wake() { m_messageEvent.Set(); }
    void DropRecordTimes();
    void DropAll();

private:
    struct _msgNode {
        int message;
        int param1;
        int param2;
    };

    CCritical m_lock;
    MessageTarget m_host GUARDED_BY(m_lock);
    std::deque<_msgNode> m_messages GUARDED_BY(m_lock);
    posix_event m_messageEvent;
};
