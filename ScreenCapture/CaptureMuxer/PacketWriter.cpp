#include "ScreenCapture/CaptureMuxer/PacketWriter.h"

#include "Common/Threading/Guarded.h"

namespace {

/// A writer that has fallen behind still flushes after this much, so that a crash does not cost the whole backlog.
constexpr size_t kMaxUnflushedBytes = 1 << 20;

}  // namespace

PacketWriter::~PacketWriter() {
    Finish();
}

bool PacketWriter::Start(PacketSink& sink) {
    m_pSink = &sink;
    return BaseThread::Start();
}

void PacketWriter::Push(Packet packet) {
    {
        const CSingleLock lock(m_queueLock);
        if (m_bFinishing) return;
        m_queue.push_back(std::move(packet));
    }
    m_queueChanged.notify_one();
}

bool PacketWriter::Finish() {
    {
        const CSingleLock lock(m_queueLock);
        m_bFinishing = true;
    }
    m_queueChanged.notify_one();
    Wait(INFINITE);

    const CSingleLock lock(m_queueLock);
    m_queue.clear();  // Of a writer that never started.
    return !m_bFailed;
}

void PacketWriter::svc() {
    while (WaitForPackets()) {
        if (!Guarded("PacketWriter", [this] { WriteQueued(); })) FailWriting();
    }
}

bool PacketWriter::WaitForPackets() {
    std::unique_lock lock(m_queueLock);
    m_queueChanged.wait(lock, [this] { return !m_queue.empty() || m_bFinishing; });
    return !m_queue.empty();
}

void PacketWriter::WriteQueued() {
    for (size_t written = 0; written < kMaxUnflushedBytes;) {
        auto packet = Pop();
        if (!packet) break;
        written += packet->bytes.size();
        if (!m_pSink->WritePacket(std::move(*packet))) FailWriting();
    }
    if (!m_pSink->Flush()) FailWriting();
}

void PacketWriter::FailWriting() {
    // A full disk is told when it happens, and not only once the recording is closed.
    if (!m_bFailed.exchange(true)) {
        ZRLogEx(L"Error: [PacketWriter] write Failed File:%ls", m_pSink->FileName().c_str());
    }
}

std::optional<Packet> PacketWriter::Pop() {
    const CSingleLock lock(m_queueLock);
    if (m_queue.empty()) return std::nullopt;
    Packet packet = std::move(m_queue.front());
    m_queue.pop_front();
    return packet;
}
