#include <gmock/gmock.h>

#include <new>

#include "ScreenCapture/CaptureMuxer/PacketWriter.h"
#include "Tests/Support/Files.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Wait.h"

namespace {

using testing::ElementsAreArray;

constexpr int64_t kMs = kTicksPerSecond / 1000;

/// A disk that takes a write only when the test lets it, and that can run out of memory at chosen writes.
class ScriptedDisk final : public PacketSink {
public:
    ~ScriptedDisk() { Allow(INT32_MAX / 2); }

    /// Lets this many more writes through.
    void Allow(int writes) {
        {
            const std::lock_guard lock(m_lock);
            m_nAllowed += writes;
        }
        m_changed.notify_all();
    }
    /// The writes, counted from 0, that throw std::bad_alloc the first time they are tried.
    std::vector<int> outOfMemoryAt;

    std::vector<int64_t> Written() const {
        const std::lock_guard lock(m_lock);
        return m_written;
    }

    bool WritePacket(const Packet& packet) override {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_nAllowed > 0; });
        const int index = static_cast<int>(m_written.size());
        if (std::erase(outOfMemoryAt, index) > 0) throw std::bad_alloc();
        --m_nAllowed;
        m_written.push_back(packet.pts);
        return true;
    }
    bool Flush() override { return true; }
    const std::wstring& FileName() const override { return m_name; }

private:
    const std::wstring m_name = L"scripted";
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nAllowed = 0;
    std::vector<int64_t> m_written;
};

Packet Picture(int64_t pts) {
    return {AV_STREAM_TYPE_VIDEO, 0, pts, pts, 0, 0, Bytes(1000)};
}

Packet Sound(int64_t pts) {
    return {AV_STREAM_TYPE_AUDIO, 1, pts, pts, 0, 0, Bytes(100)};
}

TEST(PacketWriter, ADiskThatFallsBehindCostsPicturesBeforeTheBoundAndNoSound) {
    constexpr QueueBound kBound{.ticks = 1000 * kMs, .bytes = 20'000};
    const LogWatch log;
    ScriptedDisk disk;
    PacketWriter writer("test-writer", kBound);
    ASSERT_TRUE(writer.Start(disk));

    // Three seconds of 25 pictures and 50 sound packets a second, while the disk takes nothing. As an encoder does,
    // the test asks before each picture.
    std::vector<int64_t> kept;
    int picturesTaken = 0;
    for (int64_t ms = 0; ms < 3000; ms += 20) {
        if (ms % 40 == 0 && writer.HasRoomForPictures()) {
            EXPECT_TRUE(writer.Push(Picture(ms * kMs)));
            kept.push_back(ms * kMs);
            ++picturesTaken;
        }
        EXPECT_TRUE(writer.Push(Sound(ms * kMs))) << "sound is kept, at " << ms;
        kept.push_back(ms * kMs);
    }
    // 1200 bytes come every 40 ms: the bound is passed with the 17th picture, long before the second is full.
    EXPECT_EQ(picturesTaken, 17);
    EXPECT_EQ(writer.QueuedBytes(), 17 * 1000 + 150 * 100);
    EXPECT_EQ(log.Count("Warn: [PacketWriter] the disk falls behind"), 1);
    // A picture that was encoded before its encoder knew is kept, but not beyond twice the bound.
    while (writer.Push(Picture(3000 * kMs))) kept.push_back(3000 * kMs);
    EXPECT_EQ(writer.QueuedBytes(), 2 * kBound.bytes);
    EXPECT_EQ(log.Count("Error: [PacketWriter] the queue is full; packets are left out"), 1);

    // There is room again once the queue holds half its bound, in bytes and in time.
    while (!log.Has("the disk has caught up") && writer.QueuedPackets() > 0) {
        const size_t written = disk.Written().size();
        disk.Allow(1);
        ASSERT_TRUE(WaitUntil([&] { return disk.Written().size() > written; }));
    }
    EXPECT_TRUE(writer.HasRoomForPictures());
    EXPECT_LE(writer.QueuedBytes(), kBound.bytes / 2);
    EXPECT_EQ(log.Count("[PacketWriter] the disk has caught up: 58 pictures were left out, and 1 packets refused"), 1);
    disk.Allow(INT32_MAX / 2);
    EXPECT_EQ(writer.Finish(), E_FAIL) << "a packet was refused";
    EXPECT_THAT(disk.Written(), ElementsAreArray(kept));
}

TEST(PacketWriter, AfterAPictureIsRefusedThoseThatNeedItAreRefusedUntilTheNextKeyFrame) {
    constexpr QueueBound kBound{.ticks = 1000 * kMs, .bytes = 2000};
    ScriptedDisk disk;
    PacketWriter writer("test-writer", kBound);
    ASSERT_TRUE(writer.Start(disk));
    const auto picture = [](int64_t ms, uint32_t flags, int streamId = 0) {
        Packet packet = Picture(ms * kMs);
        packet.flags = flags;
        packet.streamId = streamId;
        return packet;
    };
    constexpr int kJpeg = 2;  // Whose pictures are never marked: each stands alone.

    for (int64_t ms : {0, 40, 80, 120}) EXPECT_TRUE(writer.Push(picture(ms, ms == 0 ? kKeyFrame : 0)));
    EXPECT_FALSE(writer.Push(picture(160, 0))) << "twice the bound is full";
    EXPECT_FALSE(writer.Push(picture(160, 0, kJpeg)));
    disk.Allow(INT32_MAX / 2);
    ASSERT_TRUE(WaitUntil([&] { return writer.QueuedPackets() == 0; }));

    // Room again, but without the picture at 160 those before the next key frame cannot be decoded.
    EXPECT_FALSE(writer.Push(picture(200, 0)));
    EXPECT_TRUE(writer.Push(Sound(200 * kMs))) << "sound needs no picture";
    EXPECT_TRUE(writer.Push(picture(200, 0, kJpeg)));
    EXPECT_TRUE(writer.Push(picture(240, kKeyFrame)));
    EXPECT_TRUE(writer.Push(picture(280, 0)));
    EXPECT_EQ(writer.Finish(), E_FAIL);
    EXPECT_THAT(disk.Written(), ElementsAreArray<int64_t>(
                                    {0, 40 * kMs, 80 * kMs, 120 * kMs, 200 * kMs, 200 * kMs, 240 * kMs, 280 * kMs}));
}

TEST(PacketWriter, AWriteThatRunsOutOfMemoryIsTriedAgainAndTheFailureNamesMemory) {
    const LogWatch log;
    ScriptedDisk disk;
    disk.outOfMemoryAt = {1, 3};
    disk.Allow(INT32_MAX / 2);
    PacketWriter writer("test-writer");
    ASSERT_TRUE(writer.Start(disk));
    for (int64_t pts = 0; pts < 6; ++pts) writer.Push(Sound(pts));

    EXPECT_EQ(writer.Finish(), E_OUTOFMEMORY);
    EXPECT_THAT(disk.Written(), ElementsAreArray({0, 1, 2, 3, 4, 5})) << "no packet is lost";
    EXPECT_EQ(log.Count("Error: [PacketWriter] out of memory File:scripted"), 1);
}

}  // namespace
