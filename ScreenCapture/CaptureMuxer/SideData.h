// The block that holds a recording's mouse, keyboard and marker records. Docs/FileFormats.md has its layout.
#pragma once

#include <deque>
#include <string>

#include "Common/Files/File.h"
#include "Common/Text/Paths.h"
#include "Interface/FourCC.h"
#include "Interface/Frames.h"

inline constexpr uint32_t kSideDataMagic = FourCC("CPTF");
inline constexpr uint32_t kCarrierBoxType = FourCC("skip");
inline constexpr std::wstring_view kSideDataExtension = L".exf";
static_assert(kSideDataExtension.size() <= kMaxSuffixBytes);

/// The k-th data stream of a recording has this id plus k. Audio and video streams have those below.
inline constexpr int kFirstDataStreamId = 256;

struct SideDataStream {
    int32_t id;
    uint32_t fourcc;
    uint32_t reserved;
};
static_assert(sizeof(SideDataStream) == 12);

struct SideDataStreamType {
    int32_t id;
    NLEScreenRecordingStreamType recordType;
};
static_assert(sizeof(SideDataStreamType) == 8);

struct SideDataTables {
    std::vector<SideDataStream> streams;    ///< The data streams.
    std::vector<SideDataStreamType> types;  ///< Every stream, audio and video too.
};

struct _ExtraPacketEntry {
    int32_t streamId;
    int32_t reserved1;
    int64_t offset;  ///< Of the payload, from the start of the block.
    int64_t pts;
    int32_t size;
    int32_t reserved2;
};
static_assert(sizeof(_ExtraPacketEntry) == 32 && offsetof(_ExtraPacketEntry, size) == 24);

struct SideDataRecord {
    _ExtraPacketEntry entry;
    FileReader payload;
};

/// The recording's path with ".exf" for its extension, or after it if that is ".exf" already. Nothing if the file's own
/// name has no dot.
std::optional<std::wstring> SideDataPath(std::wstring_view recordingPath);

/// Writes a block, from the position of `out` on. Failures show in `out`.
class SideDataWriter {
public:
    enum Form {
        kPlain,   ///< Bare payloads, as they are recorded.
        kFramed,  ///< "EXID": each payload stands between markers with its entry, so that it can be found without
                  ///< index.
    };

    /// Writes the header of a block without records.
    SideDataWriter(FileWriter& out, Form form, const SideDataTables& tables);

    /// Adds a record to a plain block.
    void Add(int streamId, int64_t pts, std::span<const uint8_t> payload);
    /// Adds a record of another block to a framed one.
    void Add(const SideDataRecord& record);
    /// Writes the index, completes the header and flushes.
    void Finish();

private:
    FileWriter& m_out;
    const int64_t m_start;
    int64_t m_indexOffsetAt = 0;
    int64_t m_countAt = 0;
    std::deque<_ExtraPacketEntry> m_index;
};

/// Reads a block of either form, trusting none of its counts, sizes and offsets.
class SideDataReader {
public:
    /// Reads the header. `block` begins at "CPTF".
    explicit SideDataReader(const FileReader& block);

    /// Whether the header is whole. If not, the block has no records.
    bool IsValid() const { return m_bValid; }
    bool IsFramed() const { return m_bFramed; }
    const SideDataTables& Tables() const { return m_tables; }
    /// The block up to the end of its tables, or of the last whole field or row in them.
    FileReader TableBytes() const { return FileReader(m_block).TakeUpTo(m_tableBytes); }

    /// The records that the index lists and whose payloads exist. Together they are never larger than the block.
    std::vector<SideDataRecord> IndexedRecords() const;
    /// Walks a framed block without its index. Nothing from the first record that is not intact.
    std::optional<SideDataRecord> NextFramedRecord();

private:
    bool ReadTables();
    template <class Row>
    bool ReadTable(std::vector<Row>& rows);
    bool ReadIndexFields();

    FileReader m_block;
    FileReader m_rest;
    SideDataTables m_tables;
    int64_t m_tableBytes = 0;
    int64_t m_indexOffset = 0;
    int32_t m_nRecords = 0;
    bool m_bFramed = false;
    bool m_bValid = false;
};

/// Appends `block` as the box that carries it at the end of a recording. False, with nothing written, if it is too
/// large for a box; other failures show in `out`.
[[nodiscard]] bool WriteCarrierBox(FileWriter& out, const FileReader& block);
/// The box that ends a recording without side data.
void WriteEmptyCarrierBox(FileWriter& out);
