#pragma once

#include <deque>
#include <memory>
#include <string>

#include "Common/Threading/SyncEvent.h"
#include "Interface/Streams.h"
#include "ScreenCapture/CaptureEngineEx/MessageTarget.h"

/// The snapshots that a video filter has been asked for, oldest first. Each request ends in exactly one message.
class SnapshotQueue {
public:
    /// Before the first request.
    void ReportTo(MessageTarget target) { m_target = target; }

    /// From any thread. With `wait` it returns when the request has ended, or after `timeout` seconds if that is 1 or
    /// more; the message then carries 0 for `id`.
    void Request(const wchar_t* path, int id, bool wait, int timeout);
    /// From the thread that pulls `source`: serves the oldest request with a picture of its own. Without a picture the
    /// request stays, but nobody is kept waiting for more than two seconds.
    void InterSnap(ICaptureStreamEx& source, NLEScreenRecordingStreamType recordType);
    /// Fails every request, those queued and those to come. Not while InterSnap runs.
    void Close();

private:
    struct FilterCommand {
        int id = 0;
        std::wstring path;
        int64_t requestTime = 0;
        std::shared_ptr<SyncEvent> done;  ///< Null if nobody waits.
    };

    bool Enqueue(const FilterCommand& request);
    bool IsEmpty();
    FilterCommand TakeOldest();
    template <class Condition>
    void FailIf(Condition condition);
    void Finish(const FilterCommand& request, bool written) const;

    MessageTarget m_target;
    CCritical m_snapLock;
    std::deque<FilterCommand> m_snapRequests GUARDED_BY(m_snapLock);
    bool m_bClosed GUARDED_BY(m_snapLock) = false;
};
