#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Threading/BaseThread.h"
#include "Interface/Com.h"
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
/// A write that throws is tried again with the same packet.
class PacketSink {
public:
    virtual bool WritePacket(const Packet& packet) = 0;
    /// Hands what is buffered to the operating system: when the queue is empty, and now and then during a backlog.
    virtual bool Flush() = 0;
    /// The file that it writes, for the log.
    virtual const std::wstring& FileName() const = 0;

protected:
    ~PacketSink() = default;
};

/// How much a PacketWriter may hold before the disk counts as behind: a few seconds of the recording, and never more
/// than so many bytes, whatever the bit rate.
struct QueueBound {
    int64_t ticks = 3 * kTicksPerSecond;
    size_t bytes = 48 << 20;
};

/// Writes packets in arrival order on a thread of its own. Push() may be called from any thread.
///
/// Its queue is bounded. While it holds more than its bound, the disk is behind, and the log says so once: encoders are
/// to leave pictures out before they encode them, which they learn from HasRoomForPictures(), and sound goes on. Once
/// it has shrunk to half its bound, the disk has caught up, and the log says that too, with the pictures left out. It
/// takes any packet up to twice its bound in bytes, and refuses packets beyond that; after a refused picture, it
/// refuses the pictures of its track until the next key frame, which do not decode without it. A packet leaves the
/// queue only once it is written, so that a write that runs out of memory loses nothing.
class PacketWriter final : private BaseThread {
public:
    explicit PacketWriter(const char* name, QueueBound bound = {}) : BaseThread(name), m_bound(bound) {}
    ~PacketWriter() override;

    /// Called once. `sink` is used until Finish() returns. False if there is no thread to be had.
    [[nodiscard]] bool Start(PacketSink& sink);
    /// A packet that comes before Start() waits for it. One that comes after Finish() is dropped. False if it was
    /// refused because the queue holds twice its bound.
    bool Push(Packet packet);
    /// Whether a picture is to be encoded now. Encoders ask once for each, so that the queue knows how many were left
    /// out.
    bool HasRoomForPictures();
    /// Writes what is still queued, then joins the thread. S_OK; E_OUTOFMEMORY if memory ran out at any point, else
    /// E_FAIL if any write failed or any packet was refused.
    HRESULT Finish();
    /// Notes that a packet was lost before it could be queued, so that Finish() fails. E_OUTOFMEMORY or E_FAIL.
    void Fail(HRESULT why);

    /// What the queue holds now.
    size_t QueuedBytes() const;
    size_t QueuedPackets() const;

private:
    void svc() override;
    bool WaitForPackets();
    void WriteQueued();
    bool WriteFront(const Packet& packet);
    void FailWriting(HRESULT why);
    bool IsOverBound(size_t bytes, int64_t ticks) const;
    void NoteBacklog();
    void NoteRefusal();
    bool IsUndecodable(const Packet& packet);
    int64_t QueuedTicks() const;
    void Dequeue();

    const QueueBound m_bound;
    PacketSink* m_pSink = nullptr;
    std::atomic<HRESULT> m_failure = S_OK;

    mutable posix_mutex m_queueLock;
    posix_cond m_queueChanged;
    std::deque<Packet> m_queue;
    size_t m_nQueuedBytes = 0;
    /// The stamps of each track's queued packets of picture or sound, oldest first. Each track is measured on its own,
    /// so that no track's times have to agree with another's.
    std::map<int, std::deque<int64_t>> m_queuedTimes;
    std::set<int> m_streamsWithKeys;  ///< Video tracks whose key frames are marked.
    std::set<int>
        m_streamsWithoutKey;  ///< Of those, the tracks that wait for a key frame, since a picture was refused.
    bool m_bBehind = false;
    int64_t m_nPicturesLeftOut = 0;
    int64_t m_nRefused = 0;
    bool m_bFinishing = false;
};
