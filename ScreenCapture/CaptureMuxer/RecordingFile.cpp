#include "ScreenCapture/CaptureMuxer/RecordingFile.h"

#include "ScreenCapture/CaptureMuxer/BoxWriter.h"

namespace {

/// What stands before the samples. The "wide" box keeps room for a 64-bit size.
std::vector<uint8_t> MediaDataHeader(uint32_t size, bool withWideBox) {
    std::vector<uint8_t> bytes;
    BoxWriter out(bytes);
    if (withWideBox) out.U32(kBoxHeaderBytes).Text("wide");
    out.U32(size).Text("mdat");
    return bytes;
}

std::vector<uint8_t> SizedMediaDataHeader(uint64_t sampleBytes) {
    if (sampleBytes + kBoxHeaderBytes <= UINT32_MAX) return MediaDataHeader(sampleBytes + kBoxHeaderBytes, false);
    auto bytes = MediaDataHeader(1, false);
    BoxWriter(bytes).U64(sampleBytes + kLargeBoxHeaderBytes);
    return bytes;
}

void WriteFtypTag(FileWriter& file) {
    constexpr uint32_t kMinorVersion = 0x200;
    std::vector<uint8_t> bytes;
    BoxWriter(bytes).U32(20).Text("ftyp").Text("qt  ").U32(kMinorVersion).Text("qt  ");
    file.Write(bytes);
}

}  // namespace

RecordingFile::RecordingFile(File file) : m_file(std::move(file)), m_out(m_file) {
    WriteFtypTag(m_out);
    m_out.Write(MediaDataHeader(0, true));
    m_out.Flush();
    m_samplesStart = m_out.Position();
}

RecordingFile::RecordingFile(File file, const Box& mediaData)
    : m_file(std::move(file)), m_out(m_file, m_file.Size()), m_samplesStart(mediaData.body.Position()) {
    // A recording that was cut short may have a size already. What is appended could then complete the stump of its old
    // movie box, and a repair that is itself interrupted would look finished.
    PatchHeader(MediaDataHeader(0, m_samplesStart - mediaData.offset == kLargeBoxHeaderBytes));
    m_out.Sync();
}

void RecordingFile::EndSamples() {
    m_samplesEnd = m_out.Position();
}

bool RecordingFile::Commit() {
    if (!m_out.Sync()) {
        // The disk is probably full, and boxes that nothing refers to would only add to that.
        if (m_file.Size() > m_samplesEnd) static_cast<void>(m_file.Truncate(m_samplesEnd));
        return false;
    }
    PatchHeader(SizedMediaDataHeader(m_samplesEnd - m_samplesStart));
    return m_out.Sync();
}

void RecordingFile::PatchHeader(std::span<const uint8_t> header) {
    m_out.Patch(m_samplesStart - std::ssize(header), header);
}
