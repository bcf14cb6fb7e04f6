#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"

#include <ctime>

#include "Common/Threading/Guarded.h"

namespace {

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

/// Logs the closing of a file, under the name of the operation that closes it.
class FlushLog {
public:
    FlushLog(const char* operation, const char* file, const void* writer) : m_operation(operation), m_file(file) {
        ZRLogEx(L"[CMP4CaptureMuxer::%s]%s flush context:%p", operation, file, writer);
    }
    ~FlushLog() { ZRLogEx(L"[CMP4CaptureMuxer::%s]%s flush end", m_operation, m_file); }

private:
    const char* m_operation;
    const char* m_file;
};

}  // namespace

HRESULT CreateMP4CaptureMuxerPlugin(ICaptureMuxerPlugin** out) {
    if (!out) return E_POINTER;
    *out = MakeComponent<CMP4CaptureMuxer>().Detach();
    return S_OK;
}

CMP4CaptureMuxer::CMP4CaptureMuxer()
    : m_creationTime(kSecondsFrom1904To1970 + std::max<time_t>(std::time(nullptr), 0)) {}

CMP4CaptureMuxer::~CMP4CaptureMuxer() {
    FinishWriting();
    ZRLogEx(L"[CMP4CaptureMuxer::~CMP4CaptureMuxer]Begin");
    if (m_pRecording) {
        const FlushLog log("~CMP4CaptureMuxer", "Main", m_pRecording.get());
        m_pRecording.reset();
    }
    CloseIndex("~CMP4CaptureMuxer");
    ZRLogEx(L"[CMP4CaptureMuxer::~CMP4CaptureMuxer]End");
}

HRESULT CMP4CaptureMuxer::AddMetaData(const char* key, const char* value) {
    m_metadata.push_back({key ? key : "", value ? value : ""});
    return S_OK;
}

ComPtr<CESStreamWriter> CMP4CaptureMuxer::NewMediaTrack(const _StreamEncodeSetting& setting, const _EncoderExtradata*) {
    const bool isAudio = setting.type == AV_STREAM_TYPE_AUDIO;
    if (isAudio && (setting.param.sampleRate <= 0 || setting.param.channels <= 0)) return nullptr;
    const auto streamIndex = static_cast<int>(m_mediaWriters.size());
    return m_mediaWriters.emplace_back(MakeComponent<CMP4ESStreamWriter>(Queue(), setting, streamIndex));
}

HRESULT CMP4CaptureMuxer::Open() {
    if (!CanOpen()) return FailOpen(false);
    const std::wstring& path = OutputPath();
    bool isBusy = false;
    File file = File::Hold(path, File::kOpenOrCreate, isBusy);
    if (!file) return FailOpen(isBusy);
    // Even an older index is held at once, so that a repair can never take it up for the new samples.
    File indexFile = File::Hold(RecoveryPath(path), File::kOpenOrCreate, isBusy, File::kDerivedPath);
    if (isBusy) {
        if (file.IsNew()) file.DeleteFrom(path);  // While it is still held, so that it cannot be another writer's.
        return FailOpen(isBusy);
    }

    // Only now that both are held are they emptied: the index first, so that it never describes the samples of another.
    RemoveUnfinishedIndex(path);
    const bool hasIndex = indexFile && indexFile.Truncate(0);
    if (!file.Truncate(0)) return FailOpen(false);
    if (hasIndex) {
        m_pIndex = std::make_unique<RecoveryIndexWriter>(path, std::move(indexFile), Tracks());
    } else {
        ZRLogEx(L"Error: [CMP4CaptureMuxer::Open] No recovery index for File:%ls", path.c_str());
    }
    ClaimSideData(Format() == FourCC("SMP4"));
    m_pRecording = std::make_unique<RecordingFile>(std::move(file));
    m_recordingPath = path;
    LogFiles(m_pRecording.get(), m_pIndex.get());
    if (StartWriting()) return S_OK;

    // Nothing has been recorded. The files go while they are still held, so that no other writer can have put anything
    // there; the index only if it is one of its own, and the recording from where the host's path leads.
    ZRLogEx(L"Error: [CMP4CaptureMuxer::Open] no writer thread can be started File:%ls", path.c_str());
    FinishWriting();
    TakeSideData();
    if (m_pIndex) File::Delete(RecoveryPath(path));
    m_pRecording->DeleteFrom(path);
    m_pRecording.reset();
    CloseIndex("Open");
    return E_NO_THREAD;
}

HRESULT CMP4CaptureMuxer::FailOpen(bool isBusy) {
    TakeSideData();
    if (isBusy) {
        ZRLogEx(L"Error: [CMP4CaptureMuxer::Open] Another writer holds File:%ls", OutputPath().c_str());
    } else {
        ZRLogEx(L"Error: [CMP4CaptureMuxer::Open] open Failed File:%ls", OutputPath().c_str());
    }
    return E_OPEN_FILE;
}

void CMP4CaptureMuxer::LogFiles(const void* recording, const void* index) {
    ZRLogEx(L"[CMP4CaptureMuxer::Open]iocontext:%p dumpiocontext:%p", recording, index);
}

bool CMP4CaptureMuxer::WriteMediaPacket(const Packet& packet) {
    if (packet.streamId >= std::ssize(m_mediaWriters)) return true;
    FileWriter& out = m_pRecording->Out();
    if (out.HasFailed()) return false;

    const _MOVIentry entry = m_mediaWriters[packet.streamId]->FlushPacket(packet, out);
    if (m_pIndex) m_pIndex->Add(packet.streamId, entry);
    return true;
}

bool CMP4CaptureMuxer::Flush() {
    // The records follow even a write that failed: some of its samples may have reached the disk.
    const bool hasSamples = m_pRecording->Out().Flush();
    const bool hasRecords = !m_pIndex || m_pIndex->Flush();
    return hasSamples && hasRecords;
}

HRESULT CMP4CaptureMuxer::Close() {
    const HRESULT written = FinishWriting();
    ZRLogEx(L"[CMP4CaptureMuxer::Close]Begin");

    bool isFinished = !m_pRecording;
    if (m_pRecording) Guarded("CMP4CaptureMuxer::Close", [&] { isFinished = FinishRecording(); });
    m_pRecording.reset();
    CloseIndex("Close");
    m_mediaWriters.clear();
    ReleaseTracks();

    const bool isWhole = written == S_OK && isFinished;
    if (!isWhole) ZRLogEx(L"Error: [CMP4CaptureMuxer::Close] write Failed File:%ls", m_recordingPath.c_str());
    ZRLogEx(L"[CMP4CaptureMuxer::Close]End");
    return isWhole ? S_OK : Failed(written) ? written : E_FAIL;
}

bool CMP4CaptureMuxer::FinishRecording() {
    // Side data that is damaged stays in its file, and does not keep the pictures and the sound from being finished.
    auto sideData = TakeSideData();
    const bool isSideDataWhole = !sideData || sideData->Stop();
    if (!isSideDataWhole) sideData.reset();

    const FlushLog log("Close", "Main", m_pRecording.get());
    m_pRecording->EndSamples();
    m_pRecording->Out().Write(WriteMoov(DescribeMovie()));
    const Trailer trailer = m_bFixing ? WriteRepairedTrailer() : WriteTrailer(sideData.get());
    if (!m_pRecording->Commit()) return false;

    File::Delete(trailer.spentFile);
    // Only an index of its own: what stands at that name otherwise is somebody else's.
    if (m_pIndex || m_bFixing) File::Delete(RecoveryPath(m_recordingPath));
    return isSideDataWhole && trailer.isComplete;
}

Movie CMP4CaptureMuxer::DescribeMovie() const {
    Movie movie{.creationTime = m_creationTime, .metadata = m_metadata};
    for (const auto& writer : m_mediaWriters) movie.tracks.push_back(writer->Describe());
    return movie;
}

CMP4CaptureMuxer::Trailer CMP4CaptureMuxer::WriteTrailer(const CFFCaptureExternalMuxer* sideData) {
    FileWriter& out = m_pRecording->Out();
    if (sideData && WriteCarrierBox(out, sideData->Block())) return {.spentFile = sideData->Path()};
    WriteEmptyCarrierBox(out);
    return {.isComplete = !sideData};
}

void CMP4CaptureMuxer::CloseIndex(const char* operation) {
    if (!m_pIndex) return;
    const FlushLog log(operation, "Dump io", m_pIndex.get());
    m_pIndex.reset();
}
