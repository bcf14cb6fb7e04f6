// Finishing an interrupted recording from its recovery index. Docs/FileFormats.md says why the steps have this order.

#include <deque>

#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"
#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"

namespace {

constexpr int64_t kRecordsPerRead = 1024;
constexpr int64_t kMostSkipsLogged = 16;
/// Of the H.264 samples at each end of the index, this many are read, to tell whether the index is the recording's.
constexpr int64_t kSamplesReadAtEachEnd = 256;
/// A file system stores a file in blocks of this size, or of a multiple of it.
constexpr int64_t kDiskBlockBytes = 4096;
/// Each encoder of a recording runs on a thread of its own, so when a sample is written its track may lead the
/// others, but never by this much.
constexpr double kLongestLeadSeconds = 10;

/// What the records of an index gave.
struct Restored {
    int64_t indexEnd;            ///< The offset in the index after the last record that was taken up.
    int64_t records = 0;         ///< Whole ones in the index.
    int64_t samples = 0;         ///< Taken up.
    int64_t fittingSamples = 0;  ///< Of H.264 and read, whose bytes are as their track holds them.
    int64_t foreignSamples = 0;  ///< Of H.264 and read, whose bytes are not.
};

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

/// The offset after the last byte in [from, to) that is not zero, or `from`.
int64_t EndOfNonZeroBytes(const File& recording, int64_t from, int64_t to) {
    constexpr int64_t kStepBytes = 1 << 16;
    std::vector<uint8_t> bytes;
    for (int64_t end = to; end > from;) {
        const int64_t start = std::max(from, end - kStepBytes);
        bytes.resize(end - start);
        if (!recording.ReadAt(start, bytes)) return to;  // What cannot be read is not known to be lost.
        const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t byte) { return byte != 0; });
        if (last != bytes.rend()) return start + (bytes.rend() - last);
        end = start;
    }
    return from;
}

/// The end of a recording that never reached the disk. After a loss of power a file may be longer than what was
/// stored, and the rest reads as zeros, in whole blocks.
class LostTail {
public:
    /// Reads back from `samplesEnd`, the end of the last sample that the index names.
    LostTail(const File& recording, int64_t samplesStart, int64_t samplesEnd)
        : m_nonZeroEnd(EndOfNonZeroBytes(recording, samplesStart, samplesEnd)),
          m_storedEnd((m_nonZeroEnd + kDiskBlockBytes - 1) / kDiskBlockBytes * kDiskBlockBytes) {}

    /// Whether a sample within the file reads as zeros, or reaches into a block that does.
    bool Holds(const _MOVIentry& sample) const {
        const bool isZeros = sample.size > 0 && sample.pos >= m_nonZeroEnd;
        return isZeros || sample.pos + sample.size > m_storedEnd;
    }

private:
    const uint64_t m_nonZeroEnd;
    const uint64_t m_storedEnd;
};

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

using MediaWriters = std::span<const ComPtr<CMP4ESStreamWriter>>;

/// A record of the index whose sample lies where a sample of its track can lie.
struct Candidate {
    int64_t number;    ///< Counted from 1, in the order of the index.
    int64_t indexEnd;  ///< The offset in the index after it.
    int track;
    _MOVIentry sample;
    bool isSilence = false;  ///< Of a track whose samples can be zeros, in the zeros at the end of the recording.

    uint64_t End() const { return sample.pos + sample.size; }
};

/// Why a record names no sample of a track, or null.
const char* PlaceFaultOf(MediaWriters tracks, const RecoveryRecord& record, const _MOVIentry& sample,
                         int64_t samplesStart, int64_t samplesEnd) {
    if (record.streamIndex < 0 || record.streamIndex >= std::ssize(tracks)) return "no such track";
    if (!LiesWithin(sample, samplesStart, samplesEnd)) return "not within the media data";
    return nullptr;
}

/// Why a record cannot be taken up, by what it says of itself; or null.
const char* OwnFaultOf(MediaWriters tracks, const RecoveryRecord& record, const _MOVIentry& sample,
                       int64_t samplesStart, int64_t samplesEnd, const LostTail& tail) {
    if (const char* fault = PlaceFaultOf(tracks, record, sample, samplesStart, samplesEnd)) return fault;
    const bool isLost = tail.Holds(sample) && !tracks[record.streamIndex]->CanBeZeros();
    return isLost ? "its bytes never reached the disk" : nullptr;
}

/// Calls `take(record, sample, number, indexEnd)` for every whole record, in order.
template <class Take>
void ForEachRecord(FileReader index, Take take) {
    int64_t number = 0;
    while (index.Remaining() >= static_cast<int64_t>(sizeof(RecoveryRecord))) {
        const int64_t batchStart = index.Position();
        const auto records = index.ReadUpTo<RecoveryRecord>(kRecordsPerRead);
        // Going on would finish the recording without the samples that a later attempt might still find.
        if (records.empty()) throw std::runtime_error("the recovery index cannot be read");
        for (const RecoveryRecord& record : records) {
            const int64_t end = batchStart + (&record - records.data() + 1) * static_cast<int64_t>(sizeof record);
            take(record, std::bit_cast<_MOVIentry>(record.entry), ++number, end);
        }
    }
}

/// Decides which of the records that hold up by themselves to take up, and takes them up. A record is decided when
/// its neighbours are known: the record beside it, for its place in the file, and the next of its own track, for its
/// time. So it reads the recording only where the records do not vouch for each other, and at both ends of the index.
class RecordSieve {
public:
    RecordSieve(MediaWriters tracks, const File& recording, int64_t samplesStart, int64_t h264Records)
        : m_tracks(tracks),
          m_recording(recording),
          m_samplesStart(samplesStart),
          m_h264Records(h264Records),
          m_times(tracks.size()) {}

    void Add(const Candidate& record) {
        const bool fitsBefore =
            record.sample.pos == (m_awaiting.empty() ? m_samplesStart : m_awaiting.back().record.End());
        m_awaiting.push_back({record, fitsBefore});
        if (m_awaiting.size() > 2) PlaceFirstAwaiting();
    }

    void Skip(int64_t number, const char* fault) {
        if (++m_nSkipped <= kMostSkipsLogged) {
            ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Skip record %lld: %s", static_cast<long long>(number), fault);
        }
    }

    Restored Finish(Restored restored) {
        while (!m_awaiting.empty()) PlaceFirstAwaiting();
        for (Times& times : m_times) {
            // No later record tells which of the two is wrong, so the earlier is taken to lie past the later.
            if (times.disputed) SkipPending(times, *std::exchange(times.disputed, std::nullopt));
            if (const auto last = std::exchange(times.pending, std::nullopt)) TakeLast(*last);
        }
        if (m_nSkipped > 0) {
            ZRLogEx(L"[CMP4CaptureMuxer::FixOutputFile] Skipped %lld of %lld records",
                    static_cast<long long>(m_nSkipped), static_cast<long long>(restored.records));
        }
        restored.indexEnd = std::max(restored.indexEnd, m_indexEnd);
        restored.samples = m_nSamples;
        restored.fittingSamples = m_nFitting;
        restored.foreignSamples = m_nForeign;
        return restored;
    }

private:
    /// What is known of the times of a track.
    struct Times {
        std::optional<Candidate> pending;   ///< Waits for the next record of the track.
        std::optional<Candidate> disputed;  ///< After `pending`, with an earlier time: one of them is wrong.
        int64_t lastTaken = 0;              ///< Every track starts at 0.
        int64_t latestNumber = 0;           ///< Of the last record seen.
        double latestSeconds = 0;
    };

    /// A record whose neighbours are known, and whether it fits the one before it.
    struct Awaiting {
        Candidate record;
        bool fitsBefore;
    };

    /// Places the first of the records that wait, with what the two after it tell.
    void PlaceFirstAwaiting() {
        const Awaiting first = m_awaiting.front();
        m_awaiting.pop_front();
        const Awaiting* next = m_awaiting.empty() ? nullptr : &m_awaiting.front();
        const bool fitsAfter = next && first.record.End() == next->record.sample.pos;
        // When the next record fits the one after it, and this one reaches into it, this one's size is wrong.
        const bool nextFitsAfter = m_awaiting.size() > 1 && next->record.End() == m_awaiting[1].record.sample.pos;
        const bool reachesIntoNext = next && nextFitsAfter && first.record.End() > next->record.sample.pos;
        Place(first.record, first.fitsBefore, fitsAfter, reachesIntoNext);
    }

    /// Checks a record's place among the samples, which follow each other in the order of their records.
    void Place(const Candidate& record, bool fitsBefore, bool fitsAfter, bool reachesIntoNext) {
        const bool isH264 = m_tracks[record.track]->IsH264();
        const int64_t h264Number = isH264 ? ++m_nH264Seen : 0;
        if ((!fitsBefore && !fitsAfter) || reachesIntoNext)
            return Skip(record.number, "out of place among the samples");

        const bool isAtAnEnd =
            h264Number <= kSamplesReadAtEachEnd || h264Number > m_h264Records - kSamplesReadAtEachEnd;
        if (isH264 && record.sample.size > 0 && (isAtAnEnd || !fitsBefore || !fitsAfter)) {
            switch (ReadSampleBytes(m_recording, record.sample)) {
                case SampleBytes::kFitting: ++m_nFitting; break;
                case SampleBytes::kZeros: return Skip(record.number, "its bytes never reached the disk");
                case SampleBytes::kForeign: ++m_nForeign; return Skip(record.number, "not H.264 in lengths");
            }
        }
        CheckTime(record);
    }

    /// The times of a track never run back, so of two records that disagree the one that does not fit is skipped:
    /// the record after them tells which.
    void CheckTime(const Candidate& record) {
        if (record.isSilence &&
            Seconds(record) >
                LatestSecondsOfTheOthers(record.track).value_or(std::numeric_limits<double>::infinity())) {
            // Zeros are silence or a loss; either way they do not make the recording longer than its other tracks.
            return Skip(record.number, "its bytes never reached the disk");
        }
        Times& times = m_times[record.track];
        times.latestNumber = record.number;
        times.latestSeconds = std::max(times.latestSeconds, Seconds(record));
        if (record.sample.dts < times.lastTaken) return Skip(record.number, "its time runs back");
        if (const auto disputed = std::exchange(times.disputed, std::nullopt)) {
            if (record.sample.dts >= times.pending->sample.dts) {
                Skip(disputed->number, "its time runs back");
            } else {
                SkipPending(times, *disputed);
            }
        }
        if (times.pending && times.pending->sample.dts > record.sample.dts) {
            times.disputed = record;
            return;
        }
        if (times.pending) Take(*times.pending);
        times.pending = record;
    }

    void SkipPending(Times& times, const Candidate& next) {
        Skip(times.pending->number, "its time lies past those written after it");
        times.pending = next;
    }

    /// The last record of a track has no later one of its own, so it is held against the later ones of the others.
    /// The last record of the index has none at all: it is held against those before it, its own track's too.
    void TakeLast(const Candidate& record) {
        std::optional<double> latestAfter;
        double latestBefore = Seconds(record.track, m_times[record.track].lastTaken);
        for (size_t other = 0; other < m_times.size(); ++other) {
            const Times& times = m_times[other];
            if (other == static_cast<size_t>(record.track)) continue;
            if (times.latestNumber > record.number) {
                latestAfter = std::max(latestAfter.value_or(times.latestSeconds), times.latestSeconds);
            } else {
                latestBefore = std::max(latestBefore, times.latestSeconds);
            }
        }
        if (Seconds(record) > latestAfter.value_or(latestBefore) + kLongestLeadSeconds) {
            return Skip(record.number, latestAfter ? "its time lies past those written after it"
                                                   : "its time lies past those written before it");
        }
        Take(record);
    }

    void Take(const Candidate& record) {
        m_tracks[record.track]->Restore(record.sample);
        m_times[record.track].lastTaken = record.sample.dts;
        m_indexEnd = std::max(m_indexEnd, record.indexEnd);
        ++m_nSamples;
    }

    /// Of the records of the other tracks seen so far; nothing if they have none.
    std::optional<double> LatestSecondsOfTheOthers(int track) const {
        std::optional<double> latest;
        for (size_t other = 0; other < m_times.size(); ++other) {
            const Times& times = m_times[other];
            if (other != static_cast<size_t>(track) && times.latestNumber > 0) {
                latest = std::max(latest.value_or(times.latestSeconds), times.latestSeconds);
            }
        }
        return latest;
    }

    double Seconds(int track, int64_t dts) const {
        return static_cast<double>(dts) / Track::TimescaleOf(m_tracks[track]->Setting());
    }
    double Seconds(const Candidate& record) const { return Seconds(record.track, record.sample.dts); }

    const MediaWriters m_tracks;
    const File& m_recording;
    const int64_t m_samplesStart;
    const int64_t m_h264Records;

    std::deque<Awaiting> m_awaiting;  ///< Wait for the two records after them.
    std::vector<Times> m_times;
    int64_t m_nH264Seen = 0;

    int64_t m_indexEnd = 0;
    int64_t m_nSamples = 0;
    int64_t m_nFitting = 0;
    int64_t m_nForeign = 0;
    int64_t m_nSkipped = 0;
};

/// Takes up every record that holds up, and passes over the others.
Restored RebuildEntries(const FileReader& index, const File& recording, int64_t samplesStart, MediaWriters tracks) {
    const int64_t samplesEnd = recording.Size();
    // Zeros after the last sample are no loss, however many a file has.
    uint64_t namedEnd = samplesStart;
    ForEachRecord(index, [&](const RecoveryRecord& record, const _MOVIentry& sample, int64_t, int64_t) {
        if (!PlaceFaultOf(tracks, record, sample, samplesStart, samplesEnd)) {
            namedEnd = std::max(namedEnd, sample.pos + sample.size);
        }
    });
    const LostTail tail(recording, samplesStart, static_cast<int64_t>(namedEnd));
    int64_t h264Records = 0;
    ForEachRecord(index, [&](const RecoveryRecord& record, const _MOVIentry& sample, int64_t, int64_t) {
        if (!OwnFaultOf(tracks, record, sample, samplesStart, samplesEnd, tail)) {
            h264Records += tracks[record.streamIndex]->IsH264();
        }
    });

    Restored restored{.indexEnd = index.Position()};
    RecordSieve sieve(tracks, recording, samplesStart, h264Records);
    ForEachRecord(index, [&](const RecoveryRecord& record, const _MOVIentry& sample, int64_t number, int64_t end) {
        restored.records = number;
        if (const char* fault = OwnFaultOf(tracks, record, sample, samplesStart, samplesEnd, tail)) {
            return sieve.Skip(number, fault);
        }
        sieve.Add({number, end, record.streamIndex, sample, tail.Holds(sample)});
    });
    return sieve.Finish(restored);
}

/// Copies the records of a framed block as far as they are intact, under a new index.
void CopyFramedRecords(FileWriter& out, SideDataReader& source) {
    SideDataWriter block(out, SideDataWriter::kFramed, source.Tables());
    while (const auto record = source.NextFramedRecord()) block.Add(*record);
    block.Finish();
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
    const Restored restored = RebuildEntries(index, recording, mediaData->body.Position(), m_mediaWriters);
    // One damaged record is passed over, but where most of them point at no H.264 at all, the index is another's.
    if (restored.foreignSamples > restored.fittingSamples) return Log("Index does not describe the recording, skip");
    // A recording that was stopped before its first sample is finished all the same, without tracks.
    if (restored.samples == 0 && restored.records > 0) return Log("No sample to restore, skip");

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

CMP4CaptureMuxer::Trailer CMP4CaptureMuxer::WriteRepairedTrailer() {
    FileWriter& out = m_pRecording->Out();
    const std::wstring path = SideDataPath(m_recordingPath).value_or(L"");
    const File file(path, File::kUpdate, File::kDerivedPath);
    if (file.Size() < static_cast<int64_t>(sizeof kSideDataMagic)) {
        WriteEmptyCarrierBox(out);
        // An empty one is what a writer stopped at its start leaves; a few other bytes are somebody else's.
        return {.spentFile = file && file.Size() == 0 ? path : L""};
    }

    SideDataReader source{FileReader(file)};
    if (!source.IsFramed()) {
        // Without its index, nothing tells where the payloads of a plain block begin. They stay in their file.
        const FileReader tables = source.TableBytes();
        if (tables.Remaining() == 0 || !WriteCarrierBox(out, tables)) WriteEmptyCarrierBox(out);
        return {};
    }
    const int64_t boxStart = out.Position();
    out.Put(BoxHeader{0, kCarrierBoxType});  // Until it is patched, the size 0 reaches to the end of the file.
    CopyFramedRecords(out, source);
    if (out.Position() - boxStart <= UINT32_MAX) {
        out.Patch(boxStart, AsBytes(BigEndian(static_cast<uint32_t>(out.Position() - boxStart))));
    }
    return {.spentFile = path};
}
