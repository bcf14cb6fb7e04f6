#include "ScreenCapture/CaptureMuxer/RecoveryIndex.h"

#include <algorithm>

namespace {

bool IsConfigured(const OwnedExtradata* extradata) {
    if (!extradata) return false;
    return extradata->kind == EXTRADATA_ONE_BUFFER ? !extradata->First().empty() : extradata->HasParameterSets();
}

void WriteBuffer(FileWriter& out, std::span<const uint8_t> bytes) {
    out.Put(static_cast<int32_t>(bytes.size()));
    out.Write(bytes);
}

void WriteExtradata(FileWriter& out, const OwnedExtradata& extradata) {
    // The repair gives up at a kind that it does not know.
    const bool hasBuffers = extradata.kind == EXTRADATA_ONE_BUFFER || extradata.kind == EXTRADATA_TWO_BUFFERS;
    out.Put(hasBuffers ? extradata.kind : EXTRADATA_NONE);
    out.Put(extradata.recordType);
    if (extradata.kind == EXTRADATA_TWO_BUFFERS) WriteBuffer(out, extradata.Second());
    if (hasBuffers) WriteBuffer(out, extradata.First());
}

}  // namespace

RecoveryIndexWriter::RecoveryIndexWriter(std::wstring recordingPath, File file,
                                         std::span<const ComPtr<CESStreamWriter>> tracks)
    : m_recordingPath(std::move(recordingPath)), m_tracks(tracks), m_file(std::move(file)) {
    FileWriter out(m_file);
    WriteDumpFileHeader(out);
    m_headerBytes = out.Position();
    m_bFailed = !out.Flush();
}

void RecoveryIndexWriter::Add(int streamIndex, const _MOVIentry& entry) {
    m_pending.push_back({streamIndex, std::bit_cast<decltype(RecoveryRecord::entry)>(entry)});
}

bool RecoveryIndexWriter::Flush() {
    const auto isConfiguredNow = [](const CESStreamWriter* track) { return IsConfigured(track->Extradata().get()); };
    if (!m_bFailed && std::any_of(m_unconfigured.begin(), m_unconfigured.end(), isConfiguredNow)) RenewHeader();

    const std::span bytes(reinterpret_cast<const uint8_t*>(m_pending.data()), std::span(m_pending).size_bytes());
    m_bFailed = m_bFailed || !m_file.WriteAt(m_headerBytes + m_recordBytes, bytes);
    m_recordBytes += std::ssize(bytes);
    m_pending.clear();
    return !m_bFailed;
}

void RecoveryIndexWriter::WriteDumpFileHeader(FileWriter& out) {
    const OwnedExtradata none;
    m_unconfigured.clear();
    out.Put(kRecoveryVersion);
    out.Put(static_cast<int32_t>(m_tracks.size()));
    for (const auto& track : m_tracks) {
        const auto extradata = track->Extradata();
        out.Put(track->Setting());
        WriteExtradata(out, extradata ? *extradata : none);
        if (!IsConfigured(extradata.get())) m_unconfigured.push_back(track.Get());
    }
}

/// Some encoders give their configuration only with their first packet, and without it a repaired track would not
/// decode. The header has no room for it, so a new index takes the place of the old, in one step.
void RecoveryIndexWriter::RenewHeader() {
    const std::wstring newPath = RenewalPath(m_recordingPath), path = RecoveryPath(m_recordingPath);
    // A repair takes up the index only if no writer holds it, so the new one is held before it takes the old one's
    // name.
    bool isBusy = false;
    File file = File::Hold(newPath, File::kNew, isBusy, File::kDerivedPath);
    FileWriter out(file);
    WriteDumpFileHeader(out);
    const int64_t headerBytes = out.Position();

    FileReader records(m_file);
    records.TakeUpTo(m_headerBytes);
    out.Copy(records);
    if (file && out.Sync() && File::Rename(newPath, path)) {
        m_file = std::move(file);
        m_headerBytes = headerBytes;
    } else {
        ZRLogEx(L"Error: [CMP4CaptureMuxer] A late decoder configuration is missing from File:%ls", path.c_str());
        File::Delete(newPath);
    }
}
