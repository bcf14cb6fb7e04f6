#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Common/Threading/BaseThread.h"
#include "Interface/Frames.h"

/// One encoded packet or data record on its way to a file. Times are in ticks.
struct Packet {
    AV_STREAM_TYPE type;  ///< Of the frame that it came in.
    int streamId;         ///< Of the track that it came through.
    int64_t pts;
    int64_t dts;
    int32_t duration;  ///< 0 for sound.
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

/// Where a PacketWriter's packets go. It is called on the writer's thread only, and answers false for a failed write.
class PacketSink {
public:
    virtual bool WritePacket(Packet packet) = 0;
    /// Hands what is buffered to the operating system: when the queue is empty, and now and then during a backlog.
    virtual bool Flush() = 0;
    /// The file that it writes, for the log.
    virtual const std::wstring& FileName() const = 0;

protected:
    ~PacketSink() = default;
};

/// Writes packets in arrival order on a thread of its own. Push() may be called from any thread.
class PacketWriter final : private BaseThread {
public:
    using BaseThread::BaseThread;
    ~PacketWriter() override;

    /// Called once. `sink` is used until Finish() returns. False if there is no thread to be had.
    [[nodiscard]] bool Start(PacketSink& sink);
    /// A packet that comes before Start() waits for it. One that comes after Finish() is dropped.
    void Push(Packet packet);
    /// Writes what is still queued, then joins the thread. False if any write failed.
    bool Finish();
    /// Notes that a packet was lost before it could be queued, so that Finish() answers false.
    void Fail() { m_bFailed = true; }

private:
    void svc() override;
    bool WaitForPackets();
    void WriteQueued();
    void FailWriting();
    std::optional<Packet> Pop();

    PacketSink* m_pSink = nullptr;
    std::atomic<bool> m_bFailed = false;

    posix_mutex m_queueLock;
    posix_cond m_queueChanged;
    std::deque<Packet> m_queue;
    bool m_bFinishing = false;
};
