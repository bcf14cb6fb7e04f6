#include "ScreenCapture/CaptureMuxer/PacketWriter.h"

#include <algorithm>
#include <new>

#include "Common/Threading/Guarded.h"

namespace {

/// A writer that has fallen behind still flushes after this much, so that a crash does not cost the whole backlog.
constexpr size_t kMaxUnflushedBytes = 1 << 20;

/// A write that runs out of memory is tried this often, a little apart, before its packet is given up.
constexpr int kMostAttempts = 3;
constexpr auto kRetryDelay = std::chrono::milliseconds(10);

/// Packets are taken beyond the bound, but not without end.
constexpr size_t kHardBoundFactor = 2;

bool IsMedia(const Packet& packet) {
    return packet.type == AV_STREAM_TYPE_VIDEO || packet.type == AV_STREAM_TYPE_AUDIO;
}

}  // namespace

PacketWriter::~PacketWriter() {
    Finish();
}

bool PacketWriter::Start(PacketSink& sink) {
    m_pSink = &sink;
    return BaseThread::Start();
}

bool PacketWriter::Push(Packet packet) {
    {
        const CSingleLock lock(m_queueLock);
        if (m_bFinishing) return true;
        // A picture that was encoded is kept even when the disk is behind: losing it would spoil those after it.
        if (m_nQueuedBytes + packet.bytes.size() > kHardBoundFactor * m_bound.bytes || IsUndecodable(packet)) {
            NoteRefusal();
            if (m_streamsWithKeys.contains(packet.streamId)) m_streamsWithoutKey.insert(packet.streamId);
            return false;
        }
        m_nQueuedBytes += packet.bytes.size();
        if (IsMedia(packet)) m_queuedTimes[packet.streamId].push_back(packet.pts);
        m_queue.push_back(std::move(packet));
        NoteBacklog();
    }
    m_queueChanged.notify_one();
    return true;
}

bool PacketWriter::HasRoomForPictures() {
    const CSingleLock lock(m_queueLock);
    if (m_bBehind) ++m_nPicturesLeftOut;
    return !m_bBehind;
}

size_t PacketWriter::QueuedBytes() const {
    const CSingleLock lock(m_queueLock);
    return m_nQueuedBytes;
}

size_t PacketWriter::QueuedPackets() const {
    const CSingleLock lock(m_queueLock);
    return m_queue.size();
}

HRESULT PacketWriter::Finish() {
    {
        const CSingleLock lock(m_queueLock);
        m_bFinishing = true;
    }
    m_queueChanged.notify_one();
    Wait(INFINITE);

    const CSingleLock lock(m_queueLock);
    m_queue.clear();  // Of a writer that never started.
    m_queuedTimes.clear();
    m_nQueuedBytes = 0;
    return m_failure;
}

void PacketWriter::Fail(HRESULT why) {
    HRESULT expected = S_OK;
    if (!m_failure.compare_exchange_strong(expected, why) && why == E_OUTOFMEMORY) m_failure = why;
}

void PacketWriter::svc() {
    while (WaitForPackets()) WriteQueued();
}

bool PacketWriter::WaitForPackets() {
    std::unique_lock lock(m_queueLock);
    m_queueChanged.wait(lock, [this] { return !m_queue.empty() || m_bFinishing; });
    return !m_queue.empty();
}

void PacketWriter::WriteQueued() {
    for (size_t written = 0; written < kMaxUnflushedBytes;) {
        std::unique_lock lock(m_queueLock);
        if (m_queue.empty()) break;
        // Pushing leaves the queued packets where they are, so the oldest can be written outside the lock.
        const Packet& packet = m_queue.front();
        lock.unlock();
        written += packet.bytes.size();
        if (!WriteFront(packet)) FailWriting(E_FAIL);
        Dequeue();
    }
    bool isFlushed = false;
    Guarded("PacketWriter", [&] { isFlushed = m_pSink->Flush(); });
    if (!isFlushed) FailWriting(E_FAIL);
}

/// Writes the oldest packet. False if the sink failed it, or threw anything but a shortage of memory. Such a shortage
/// may pass, so the packet is tried again a little later, and only given up after kMostAttempts.
bool PacketWriter::WriteFront(const Packet& packet) {
    for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
        try {
            return m_pSink->WritePacket(packet);
        } catch (const std::bad_alloc&) {
            FailWriting(E_OUTOFMEMORY);
        } catch (const std::exception& error) {
            ZRLogEx(L"Error: exception in PacketWriter: %s", error.what());
            return false;
        }
        std::this_thread::sleep_for(kRetryDelay);
    }
    ZRLogEx(L"Error: [PacketWriter] a packet of %zu bytes is given up after %d attempts File:%ls", packet.bytes.size(),
            kMostAttempts, m_pSink->FileName().c_str());
    return true;
}

void PacketWriter::Dequeue() {
    {
        const CSingleLock lock(m_queueLock);
        const Packet& packet = m_queue.front();
        m_nQueuedBytes -= packet.bytes.size();
        if (IsMedia(packet)) {
            auto& times = m_queuedTimes[packet.streamId];
            times.pop_front();
            if (times.empty()) m_queuedTimes.erase(packet.streamId);
        }
        m_queue.pop_front();
        NoteBacklog();
    }
}

void PacketWriter::FailWriting(HRESULT why) {
    // A full disk is told when it happens, and not only once the recording is closed.
    const HRESULT before = m_failure;
    Fail(why);
    if (m_failure == before) return;
    if (why == E_OUTOFMEMORY) {
        ZRLogEx(L"Error: [PacketWriter] out of memory File:%ls", m_pSink->FileName().c_str());
    } else {
        ZRLogEx(L"Error: [PacketWriter] write Failed File:%ls", m_pSink->FileName().c_str());
    }
}

bool PacketWriter::IsOverBound(size_t bytes, int64_t ticks) const {
    return bytes > m_bound.bytes || ticks > m_bound.ticks;
}

/// Under the queue lock, after every change.
void PacketWriter::NoteBacklog() {
    const int64_t ticks = QueuedTicks();
    if (!m_bBehind && IsOverBound(m_nQueuedBytes, ticks)) {
        m_bBehind = true;
        ZRLogEx(
            L"Warn: [PacketWriter] the disk falls behind: %zu bytes queued, %.1f s; pictures are left out until it "
            L"catches up File:%ls",
            m_nQueuedBytes, static_cast<double>(ticks) / kTicksPerSecond, m_pSink ? m_pSink->FileName().c_str() : L"");
    } else if (m_bBehind && !IsOverBound(2 * m_nQueuedBytes, 2 * ticks)) {
        m_bBehind = false;
        ZRLogEx(
            L"[PacketWriter] the disk has caught up: %lld pictures were left out, and %lld packets refused File:%ls",
            static_cast<long long>(m_nPicturesLeftOut), static_cast<long long>(m_nRefused),
            m_pSink ? m_pSink->FileName().c_str() : L"");
    }
}

void PacketWriter::NoteRefusal() {
    // Only a disk that has all but stopped gets here, and then the loss is the recording's.
    if (m_nRefused++ == 0) {
        ZRLogEx(L"Error: [PacketWriter] the queue is full; packets are left out File:%ls",
                m_pSink ? m_pSink->FileName().c_str() : L"");
    }
    HRESULT expected = S_OK;
    m_failure.compare_exchange_strong(expected, E_FAIL);
}

/// Once a picture is refused, those after it that are no key frames refer to what the file does not have. A track
/// whose pictures are never marked, as those of JPEG, stands alone picture by picture.
bool PacketWriter::IsUndecodable(const Packet& packet) {
    if (packet.type != AV_STREAM_TYPE_VIDEO) return false;
    if (packet.flags & kKeyFrame) {
        m_streamsWithKeys.insert(packet.streamId);
        m_streamsWithoutKey.erase(packet.streamId);
    }
    return m_streamsWithoutKey.contains(packet.streamId);
}

int64_t PacketWriter::QueuedTicks() const {
    int64_t longest = 0;
    for (const auto& [stream, times] : m_queuedTimes) longest = std::max(longest, times.back() - times.front());
    return longest;
}
