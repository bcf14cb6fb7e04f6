#pragma once

#include <memory>

#include "ScreenCapture/CaptureMuxer/PacketWriter.h"
#include "ScreenCapture/CaptureMuxer/SideData.h"

/// Writes the side-data file of one recording, in the plain form, on a thread of its own.
class CFFCaptureExternalMuxer final : private PacketSink {
public:
    ~CFFCaptureExternalMuxer();

    // Before Start.
    void SetOutputFile(std::wstring path) { m_path = std::move(path); }
    void AddStream(uint32_t fourcc, int id) { m_tables.streams.push_back({id, fourcc, 0}); }
    void SetStreamTypes(std::vector<SideDataStreamType> types) { m_tables.types = std::move(types); }

    /// What stands at the path.
    enum Claim {
        kFree,     ///< Nothing, an empty file or an older side-data file, which this writer now holds.
        kBusy,     ///< A side-data file that another writer holds.
        kForeign,  ///< A file of something else, which must not be replaced.
    };
    /// Before Start, and before the recording is touched. The file stays as it is.
    Claim ClaimFile();
    /// Creates the file, or replaces what ClaimFile found. False if it cannot.
    [[nodiscard]] bool Start();
    /// Queues a record. May be called from any thread.
    void WriteFrame(Packet record) { m_writer.Push(std::move(record)); }
    /// Writes what is still queued and completes the file. False if any write failed.
    [[nodiscard]] bool Stop();

    const std::wstring& Path() const { return m_path; }
    /// After Stop: what was written.
    FileReader Block() const { return FileReader(m_file); }

private:
    bool WritePacket(const Packet& packet) override;
    bool Flush() override { return m_out.Flush(); }
    const std::wstring& FileName() const override { return m_path; }

    std::wstring m_path;
    SideDataTables m_tables;
    File m_file;
    FileWriter m_out{m_file};
    std::unique_ptr<SideDataWriter> m_pBlock;
    PacketWriter m_writer{"sc-side-data"};
};
