#include "ScreenCapture/CaptureEngineEx/SnapshotQueue.h"

#include <vector>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureEngineEx/SnapshotFile.h"

namespace {

constexpr int64_t kLongestWaitForPicture = 2 * kNanosecondsPerSecond;

uint32_t TimeoutMilliseconds(int seconds) {
    return seconds < 1 ? INFINITE : static_cast<uint32_t>(std::min<int64_t>(int64_t{seconds} * 1000, INFINITE));
}

}  // namespace

void SnapshotQueue::Request(const wchar_t* path, int id, bool wait, int timeout) {
    const FilterCommand request{.id = wait ? 0 : id,
                                .path = AcceptPath(path).value_or(L""),
                                .requestTime = NowNs(),
                                .done = wait ? std::make_shared<SyncEvent>() : nullptr};
    if (request.path.empty() || !Enqueue(request)) return Finish(request, false);
    if (wait) request.done->Wait(TimeoutMilliseconds(timeout));
}

template <class Condition>
void SnapshotQueue::FailIf(Condition condition) {
    std::vector<FilterCommand> failed;
    {
        const CSingleLock lock(m_snapLock);
        std::ranges::copy_if(m_snapRequests, std::back_inserter(failed), condition);
        std::erase_if(m_snapRequests, condition);
    }
    for (const FilterCommand& request : failed) Finish(request, false);
}

void SnapshotQueue::InterSnap(ICaptureStreamEx& source, NLEScreenRecordingStreamType recordType) {
    if (IsEmpty()) return;
    LockedFrame picture(source);
    if (!picture) {
        const int64_t limit = NowNs() - kLongestWaitForPicture;
        return FailIf([&](const FilterCommand& request) { return request.done && request.requestTime <= limit; });
    }

    const FilterCommand request = TakeOldest();
    const auto info = Describe(source);
    bool written = false;
    Guarded("snapshot", [&] { written = info && WriteSnapshot(request.path, *picture, *info, recordType); });
    picture.Unlock();
    Finish(request, written);
}

void SnapshotQueue::Close() {
    {
        const CSingleLock lock(m_snapLock);
        m_bClosed = true;
    }
    FailIf([](const FilterCommand&) { return true; });
}

bool SnapshotQueue::Enqueue(const FilterCommand& request) {
    const CSingleLock lock(m_snapLock);
    if (!m_bClosed) m_snapRequests.push_back(request);
    return !m_bClosed;
}

bool SnapshotQueue::IsEmpty() {
    const CSingleLock lock(m_snapLock);
    return m_snapRequests.empty();
}

SnapshotQueue::FilterCommand SnapshotQueue::TakeOldest() {
    const CSingleLock lock(m_snapLock);
    FilterCommand request = std::move(m_snapRequests.front());
    m_snapRequests.pop_front();
    return request;
}

void SnapshotQueue::Finish(const FilterCommand& request, bool written) const {
    if (!written) ZRLogEx(L"[Capture-Video-Encoder] Error: Snapshot Failed path:%ls", request.path.c_str());
    // The message first, so that it is on its way even if the caller stops the recording as soon as it wakes.
    m_target.Send(written ? CAPTURE_MESSAGE_SNAPSHOT_SUCCESS : CAPTURE_MESSAGE_SNAPSHOT_FAILED, request.id);
    if (request.done) request.done->Set();
}
