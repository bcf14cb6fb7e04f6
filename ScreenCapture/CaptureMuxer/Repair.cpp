// Finishing an interrupted recording from its recovery index. Docs/FileFormats.md says why the steps have this order.

#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"
#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"

namespace {

constexpr int64_t kRecordsPerRead = 1024;
constexpr int64_t kMostSkipsLogged = 16;

void Log(const char* text) {
    ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] %s", text);
}

/// The "mdat" box of a recording that needs repair. For any other file, nothing, and the reason is logged.
std::optional<Box> FindUnfinishedMediaData(const File& recording) {
    const auto layout = ReadLayout(recording);
    if (layout && !layout->movie && layout->mediaData) return layout->mediaData;
    Log(!layout ? "no ftyp return" : layout->movie ? "found moov return" : "no mdat return");
    return std::nullopt;
}

/// Reads a length and that many bytes into `buffer`, and points one part of an _EncoderExtradata at them.
bool ReadBuffer(FileReader& index, const char* name, std::vector<uint8_t>& buffer, uint8_t*& data, int32_t& size) {
    const auto length = index.Read<int32_t>();
    if (!length) return false;
    ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Get %s size:%d", name, *length);
    auto bytes = index.ReadBytes(*length);
    if (!bytes) return false;
    buffer = std::move(*bytes);
    data = buffer.data();
    size = *length;
    return true;
}

std::optional<OwnedExtradata> ReadExtradata(FileReader& index) {
    const auto kind = index.Read<ExtradataKind>();
    const auto recordType = index.Read<NLEScreenRecordingStreamType>();
    if (!kind || !recordType) return std::nullopt;

    _EncoderExtradata extradata{*kind, *recordType};
    std::vector<uint8_t> first, second;
    bool isRead = *kind == EXTRADATA_NONE;
    if (*kind == EXTRADATA_TWO_BUFFERS) {
        isRead = ReadBuffer(index, "sps", second, extradata.data2, extradata.size2) &&
                 ReadBuffer(index, "pps", first, extradata.data1, extradata.size1);
    } else if (*kind == EXTRADATA_ONE_BUFFER) {
        isRead = ReadBuffer(index, "vos", first, extradata.data1, extradata.size1);
    }
    if (!isRead) return std::nullopt;
    return OwnedExtradata(extradata);
}

bool LiesWithin(const _MOVIentry& sample, uint64_t start, uint64_t end) {
    return sample.pos >= start && sample.pos <= end && sample.size <= end - sample.pos;
}

enum class SampleBytes {
    kFitting,  ///< NAL units, each after its 4-byte length, that fill the sample exactly: what an H.264 track holds.
    kZeros,    ///< The file reached this far, its bytes did not: a loss of power leaves that.
    kForeign,  ///< Anything else. Another recording's index names such places nearly everywhere.
};

SampleBytes ReadSampleBytes(const File& recording, const _MOVIentry& sample) {
    constexpr uint8_t kForbiddenBit = 0x80;
    for (uint64_t at = 0; at < sample.size;) {
        std::array<uint8_t, 5> start{};  // The length and the unit's header.
        if (sample.size - at < start.size() || !recording.ReadAt(static_cast<int64_t>(sample.pos + at), start)) {
            return SampleBytes::kForeign;
        }
        const uint32_t length =
            uint32_t{start[0]} << 24 | uint32_t{start[1]} << 16 | uint32_t{start[2]} << 8 | start[3];
        if (length == 0 && at == 0) return SampleBytes::kZeros;
        if (length == 0 || (start[4] & kForbiddenBit) || length > sample.size - at - 4) return SampleBytes::kForeign;
        at += 4 + uint64_t{length};
    }
    return SampleBytes::kFitting;
}

/// Copies the records of a framed block as far as they are intact, under a new index. Answers whether there were any.
bool CopyFramedRecords(FileWriter& out, SideDataReader& source) {
    SideDataWriter block(out, SideDataWriter::kFramed, source.Tables());
    bool hasRecords = false;
    while (const auto record = source.NextFramedRecord()) {
        block.Add(*record);
        hasRecords = true;
    }
    block.Finish();
    return hasRecords;
}

}  // namespace

void CaptureFixMP4File(const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    if (!accepted) {
        if (path) ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] The path is too long or has no UTF-8 form, skip");
        return;
    }
    Guarded("CaptureFixMP4File", [&] { MakeComponent<CMP4CaptureMuxer>()->FixOutputFile(accepted->c_str()); });
}

void CMP4CaptureMuxer::FixOutputFile(const wchar_t* path) {
    if (!path || !File::Exists(RecoveryPath(path)) || !File::Exists(path)) return;
    m_bFixing = true;
    m_recordingPath = path;
    ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Begin:%ls", path);

    File recording(path, File::kUpdate);
    File indexFile(RecoveryPath(path), File::kUpdate, File::kDerivedPath);
    if (!recording || !indexFile) return Log("Not capture file, skip");
    // Both stay held until the repair ends, by which a second repair is kept off as well.
    if (!recording.TryHold() || !indexFile.TryHold()) return Log("Another writer holds the recording, skip");
    RemoveUnfinishedIndex(path);

    Log("Check version");
    FileReader index(indexFile);
    if (index.Read<RecoveryVersion>() != kRecoveryVersion) return Log("Version not compatible");
    const auto mediaData = FindUnfinishedMediaData(recording);
    if (!mediaData) return;

    Log("Begin fix file");
    LogFiles(&recording, &indexFile);
    const auto count = index.Read<uint32_t>();
    if (!count || *count > kMaxStreams) return Log("Stream count error");
    ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Get stream count:%d", *count);

    const bool hasStreams = RebuildStreams(index, static_cast<int>(*count));
    Log("Rebuild mov entries");
    if (!hasStreams) return Log("Stream parse error");
    const Restored restored = RebuildEntries(index, recording, mediaData->body.Position());
    // One damaged record is passed over, but where most of them point at no H.264 at all, the index is another's.
    if (restored.foreignSamples > restored.fittingSamples) return Log("Index does not describe the recording, skip");
    if (restored.samples == 0) return Log("No sample to restore, skip");

    // The recording is about to grow. Should this repair be interrupted, the next must not take the new bytes for the
    // samples that never reached the disk.
    if (restored.indexEnd < indexFile.Size() && !(indexFile.Truncate(restored.indexEnd) && indexFile.Sync())) {
        return Log("Error: write Failed for the recovery index");
    }
    Log("Rewrite mov header");
    m_pRecording = std::make_unique<RecordingFile>(std::move(recording), *mediaData);
    Close();
    Log("End");
}

bool CMP4CaptureMuxer::RebuildStreams(FileReader& index, int count) {
    for (int i = 0; i < count; ++i) {
        const auto setting = index.Read<_StreamEncodeSetting>();
        const auto extradata = setting ? ReadExtradata(index) : std::nullopt;
        if (!setting || !extradata) return false;
        NewESStream(&*setting, &*extradata, nullptr);
    }
    return true;
}

/// Takes up every record that holds up, and passes over the others.
CMP4CaptureMuxer::Restored CMP4CaptureMuxer::RebuildEntries(FileReader index, const File& recording,
                                                            int64_t samplesStart) {
    Restored restored{.indexEnd = index.Position()};
    int64_t number = 0, skipped = 0;
    while (index.Remaining() >= static_cast<int64_t>(sizeof(RecoveryRecord))) {
        const int64_t batchStart = index.Position();
        const auto records = index.ReadUpTo<RecoveryRecord>(kRecordsPerRead);
        // Going on would finish the recording without the samples that a later attempt might still find.
        if (records.empty()) throw std::runtime_error("the recovery index cannot be read");

        for (const RecoveryRecord& record : records) {
            ++number;
            const auto sample = std::bit_cast<_MOVIentry>(record.entry);
            if (const char* fault = FaultOf(record.streamIndex, sample, recording, samplesStart, restored)) {
                if (++skipped <= kMostSkipsLogged) {
                    ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Skip record %lld: %s", static_cast<long long>(number),
                            fault);
                }
                continue;
            }
            m_mediaWriters[record.streamIndex]->Restore(sample);
            ++restored.samples;
            restored.indexEnd = batchStart + (&record - records.data() + 1) * static_cast<int64_t>(sizeof record);
        }
    }
    if (skipped > 0) {
        ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Skipped %lld of %lld records", static_cast<long long>(skipped),
                static_cast<long long>(number));
    }
    return restored;
}

/// Why a record cannot be taken up, or null. Counts the H.264 samples that fit and those that do not.
const char* CMP4CaptureMuxer::FaultOf(int streamIndex, const _MOVIentry& sample, const File& recording,
                                      int64_t samplesStart, Restored& restored) const {
    if (streamIndex < 0 || streamIndex >= std::ssize(m_mediaWriters)) return "no such track";
    if (!LiesWithin(sample, samplesStart, recording.Size())) return "not within the media data";
    if (!m_mediaWriters[streamIndex]->IsH264() || sample.size == 0) return nullptr;
    switch (ReadSampleBytes(recording, sample)) {
        case SampleBytes::kFitting: ++restored.fittingSamples; return nullptr;
        case SampleBytes::kZeros: return "its bytes never reached the disk";
        case SampleBytes::kForeign: ++restored.foreignSamples; return "not H.264 in lengths";
    }
    return nullptr;
}

CMP4CaptureMuxer::Trailer CMP4CaptureMuxer::WriteRepairedTrailer() {
    FileWriter& out = m_pRecording->Out();
    const std::wstring path = SideDataPath(m_recordingPath).value_or(L"");
    const File file(path, File::kUpdate, File::kDerivedPath);
    if (file.Size() < static_cast<int64_t>(sizeof kSideDataMagic)) {
        WriteEmptyCarrierBox(out);
        return {.spentFile = file ? path : L""};
    }

    const int64_t boxStart = out.Position();
    out.Put(BoxHeader{0, kCarrierBoxType});  // The size 0 reaches to the end of the file.
    SideDataReader source{FileReader(file)};
    if (!source.IsFramed()) {
        // Without its index, nothing tells where the payloads of a plain block begin. They stay in their file.
        out.Copy(source.TableBytes());
        return {};
    }
    if (CopyFramedRecords(out, source) && out.Position() - boxStart <= UINT32_MAX) {
        out.Patch(boxStart, AsBytes(BigEndian(static_cast<uint32_t>(out.Position() - boxStart))));
    }
    return {.spentFile = path};
}
