#include "ScreenCapture/CaptureMuxer/SideData.h"

#include <cwchar>

#include "ScreenCapture/CaptureMuxer/BoxReader.h"

namespace {

constexpr uint32_t kFramedMagic = FourCC("EXID");
constexpr uint8_t kRecordStart = 0xAF;
constexpr uint8_t kRecordEnd = 0xDF;

template <class Row>
void WriteTable(FileWriter& out, const std::vector<Row>& rows) {
    out.Put(static_cast<int32_t>(rows.size()));
    for (const Row& row : rows) out.Put(row);
}

void WriteCarrierHeader(FileWriter& out, int64_t blockBytes) {
    out.Put(BigEndian(static_cast<uint32_t>(kBoxHeaderBytes + blockBytes)));
    out.Put(kCarrierBoxType);
}

}  // namespace

std::optional<std::wstring> SideDataPath(std::wstring_view recordingPath) {
    const size_t dot = recordingPath.find_last_of(L"./");
    if (dot == std::wstring_view::npos || recordingPath[dot] != L'.') return std::nullopt;

    // Some file systems ignore the case of letters.
    const bool isTaken = wcscasecmp(std::wstring(recordingPath.substr(dot)).c_str(), kSideDataExtension.data()) == 0;
    return std::wstring(isTaken ? recordingPath : recordingPath.substr(0, dot)).append(kSideDataExtension);
}

SideDataWriter::SideDataWriter(FileWriter& out, Form form, const SideDataTables& tables)
    : m_out(out), m_start(out.Position()) {
    out.Put(kSideDataMagic);
    WriteTable(out, tables.streams);
    WriteTable(out, tables.types);
    m_indexOffsetAt = out.Position();
    out.Put(int64_t{0});
    if (form == kFramed) {
        out.Put(uint32_t{0});
        out.Put(kFramedMagic);
    }
    m_countAt = out.Position();
    out.Put(int32_t{0});
}

void SideDataWriter::Add(int streamId, int64_t pts, std::span<const uint8_t> payload) {
    m_index.push_back({.streamId = streamId,
                       .offset = m_out.Position() - m_start,
                       .pts = pts,
                       .size = static_cast<int32_t>(payload.size())});
    m_out.Write(payload);
}

void SideDataWriter::Add(const SideDataRecord& record) {
    m_out.Put(kRecordStart);
    m_out.Put(record.entry);
    m_index.emplace_back(record.entry).offset = m_out.Position() - m_start;
    m_out.Copy(record.payload);
    m_out.Put(kRecordEnd);
}

void SideDataWriter::Finish() {
    const int64_t indexOffset = m_out.Position() - m_start;
    for (const _ExtraPacketEntry& entry : m_index) m_out.Put(entry);
    m_out.Patch(m_indexOffsetAt, AsBytes(indexOffset));
    m_out.Patch(m_countAt, AsBytes(static_cast<int32_t>(m_index.size())));
}

SideDataReader::SideDataReader(const FileReader& block) : m_block(block), m_rest(block) {
    m_bValid = ReadTables() && ReadIndexFields();
}

bool SideDataReader::ReadTables() {
    return m_rest.Read<uint32_t>() == kSideDataMagic && ReadTable(m_tables.streams) && ReadTable(m_tables.types);
}

template <class Row>
bool SideDataReader::ReadTable(std::vector<Row>& rows) {
    const auto count = m_rest.Read<int32_t>();
    if (!count) return false;
    rows = m_rest.ReadUpTo<Row>(*count);
    m_tableBytes = m_rest.Position() - m_block.Position();
    return std::ssize(rows) == *count;
}

bool SideDataReader::ReadIndexFields() {
    const auto indexOffset = m_rest.Read<int64_t>();
    auto word = m_rest.Read<uint32_t>();
    if (!indexOffset || !word) return false;
    m_indexOffset = *indexOffset;

    const bool hasZero = word == 0U;
    if (hasZero && m_rest.Read<uint32_t>() != kFramedMagic) return true;  // A plain block without records.
    if (hasZero || word == kFramedMagic) word = m_rest.Read<uint32_t>();
    if (!word) return false;
    m_nRecords = static_cast<int32_t>(*word);
    m_bFramed = hasZero;
    return true;
}

std::vector<SideDataRecord> SideDataReader::IndexedRecords() const {
    FileReader index = m_block;
    if (!index.Take(m_indexOffset)) return {};

    std::vector<SideDataRecord> records;
    // Payloads never overlap. An index that lists the same bytes over and over would make a copy fill the disk.
    int64_t unclaimed = m_block.Remaining();
    for (const _ExtraPacketEntry& entry : index.ReadUpTo<_ExtraPacketEntry>(m_nRecords)) {
        FileReader block = m_block;
        const auto payload = block.Take(entry.offset) ? block.Take(entry.size) : std::nullopt;
        if (!payload || entry.size > unclaimed) continue;
        unclaimed -= entry.size;
        records.push_back({entry, *payload});
    }
    return records;
}

std::optional<SideDataRecord> SideDataReader::NextFramedRecord() {
    FileReader in = m_rest;
    if (!m_bFramed || in.Read<uint8_t>() != kRecordStart) return std::nullopt;
    const auto entry = in.Read<_ExtraPacketEntry>();
    if (!entry) return std::nullopt;
    const auto payload = in.Take(entry->size);
    if (!payload || in.Read<uint8_t>() != kRecordEnd) return std::nullopt;
    m_rest = in;
    return SideDataRecord{*entry, *payload};
}

bool WriteCarrierBox(FileWriter& out, const FileReader& block) {
    if (block.Remaining() > UINT32_MAX - kBoxHeaderBytes) return false;
    WriteCarrierHeader(out, block.Remaining());
    out.Copy(block);
    return true;
}

void WriteEmptyCarrierBox(FileWriter& out) {
    WriteCarrierHeader(out, sizeof kSideDataMagic);
    out.Put(kSideDataMagic);
}
