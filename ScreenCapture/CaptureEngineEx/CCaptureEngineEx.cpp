/*
 * Runs a recording from the host's set-up calls to the closed file. Added streams become filters
 * on one timeline; Start finds a multiplexer, initialises the filters, gives them tracks, opens
 * the file and launches the engine thread. Stop closes the filters, then the multiplexer, and
 * finishes the thread last. m_engineLock serialises adding streams, Start and the work of Stop,
 * while m_stateLock covers changes to the stream list, the timeline and the running flag, so that
 * Pause, Resume and Snapshot need not wait while filters are closed. Where both are held,
 * m_engineLock is taken first.
 */
#include "ScreenCapture/CaptureEngineEx/CCaptureEngineEx.h"

#include <chrono>

#include "Common/Media/Encoded.h"
#include "Interface/FourCC.h"
#include "Interface/Identifiers.h"
#include "ScreenCapture/CaptureBase/CreationEntry.h"
#include "ScreenCapture/CaptureBase/PlugInEncoder.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"

namespace {

// Measures on the steady clock, so that a change of the system time cannot distort the logged
// durations.
class Stopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

bool IsWebcam(const StreamFilter& stream) {
    return stream.recordType == RECORD_TYPE_WEBCAM;
}

// Stays null if the filter has no input.
ComPtr<ICaptureStreamEx> InputOf(const StreamFilter& stream) {
    ComPtr<ICaptureStreamEx> input;
    stream.filter->GetInputStream(input.Put());
    return input;
}

}  // namespace

CCaptureEngineEx::~CCaptureEngineEx() {
    // Stop empties the list, so streams left here belong to a recording that still runs or to a
    // set-up that was never started. Stop leaves m_pThread in place, so Finish may be called a
    // second time below.
    if (!m_streams.empty()) Stop();
    if (m_pThread) m_pThread->Finish();
}

// ---- Setting up ----

HRESULT CCaptureEngineEx::AddCaptureStream(IUnknown* stream, const _CaptureStreamSetting* setting) {
    const CSingleLock lock(m_engineLock);
    ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream ++++++++++");
    // A stream is pulled by one consumer: two tracks of one would share its pictures or its sound, each with gaps, and
    // so would a track of a filter and one of the filter's input.
    const auto source = Query<IUnknown>(stream);
    const auto isShared = [&](const StreamFilter& added) {
        return SourceLinks::Share(added.source.Get(), source.Get());
    };
    // Both pointers come from a query for IUnknown, which COM answers with the same pointer for
    // the same object, so two different interfaces of one stream are still recognised as equal.
    const bool isAdded =
        std::ranges::any_of(m_streams, [&](const StreamFilter& added) { return added.source.Get() == source.Get(); });
    // The first condition that holds names the refusal. The check for the same stream stands
    // before the one for a shared source so that adding a stream twice gets the plainer message.
    const char* refusal = m_bRunning ? "Warn: Is Running"
                          : !stream  ? "Error: pCaptureStream is null"
                          : isAdded  ? "Error: the stream is added already"
                          : std::ranges::any_of(m_streams, isShared)
                              ? "Error: a stream added already takes its frames from the same source"
                          : m_streams.size() >= kMaxStreams ? "Error: too many streams"
                                                            : nullptr;
    if (refusal) {
        ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream %s", refusal);
        return E_FAIL;
    }
    auto built = BuildStreamFilter(*stream, setting, m_pTimeline);
    if (!built) return E_FAIL;
    built->source = source;

    // Taken only for the insertion: building the filter may take a while, and Pause, Resume and
    // Snapshot should not have to wait for it.
    const CSingleLock state(m_stateLock);
    m_streams.push_back(std::move(*built));
    return S_OK;
}

HRESULT CCaptureEngineEx::SetCaptureMultiplexer(ICaptureMultiplexer* multiplexer) {
    const CSingleLock lock(m_engineLock);
    m_pHostMultiplexer = ComPtr(multiplexer);
    return S_OK;
}

HRESULT CCaptureEngineEx::SetOutputFile(const wchar_t* path, uint32_t fourcc) {
    const CSingleLock lock(m_engineLock);
    const auto accepted = AcceptPath(path);
    // A refused path also clears the one set before, so an earlier file is not written to by
    // mistake.
    m_szOutputFile = accepted.value_or(L"");
    m_nFileFormat = fourcc;
    if (!accepted) ZRLogEx(L"[CCaptureEngineEx] SetOutputFile Error: path is null or too long");
    return accepted ? S_OK : E_FAIL;
}

HRESULT CCaptureEngineEx::SetCaptureCallback(CaptureMessageCallback callback, void* user) {
    m_pMessages->SetHost({callback, user});
    return S_OK;
}

HRESULT CCaptureEngineEx::AddMetaData(const char* key, const char* value) {
    const CSingleLock lock(m_engineLock);
    // Null is kept apart from empty text, so that PassMetaData can hand on exactly what the host
    // gave.
    const auto copy = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    m_metaData.emplace_back(copy(key), copy(value));
    return S_OK;
}

// ---- Starting ----

HRESULT CCaptureEngineEx::Start() {
    const CSingleLock lock(m_engineLock);
    ZRLogEx(L"[CCaptureEngineEx::Start]Stream count:%d", static_cast<int>(m_streams.size()));
    if (m_bRunning || m_streams.empty()) {
        ZRLogEx(L"[CCaptureEngineEx::Start]Failed %s", m_bRunning ? "Is Running" : "stream count is 0");
        return E_FAIL;
    }

    m_pMultiplexer = TakeMultiplexer();
    if (!m_pMultiplexer || !InitEncoders()) {
        // The host can do something about a system that starts no more threads: close other programs.
        const bool lacksThreads =
            std::ranges::any_of(m_streams, [](const StreamFilter& stream) { return stream.filter->LacksThread(); });
        // This empties m_streams, which is why the filters were asked about their threads
        // beforehand.
        StopEncoders(StopKind::kAbort);
        ZRLogEx(L"[CCaptureEngineEx::Start]%s", m_pMultiplexer ? "Failed to init any encoder" : "Fail to find muxer");
        m_pMultiplexer.Reset();
        return lacksThreads ? E_NO_THREAD : E_FAIL;
    }
    // Tracks come after Init, which completes the settings and the extradata they are made from,
    // and before the cursor filter is connected, because CanRecord requires a track.
    CreateTracks();
    ConnectCursorFilter();

    ZRLogEx(L"[CCaptureEngineEx::Start]Demuxer Open");
    PassMetaData();
    // Tracks and metadata are handed over before the file is opened. Any answer but S_OK, even
    // S_FALSE, gives the recording up.
    if (const HRESULT result = m_pMultiplexer->Open(); result != S_OK) return AbandonOpenedFile(result);
    InstallCallbacks();
    if (!LaunchThread()) return AbandonOpenedFile(E_NO_THREAD);
    ZRLogEx(L"[CCaptureEngineEx::Start]End");
    return S_OK;
}

/// The host's multiplexer serves one recording, and only if no container is set.
ComPtr<ICaptureMultiplexer> CCaptureEngineEx::TakeMultiplexer() {
    ComPtr<ICaptureMultiplexer> multiplexer = std::move(m_pHostMultiplexer);
    if (m_nFileFormat == 0) return multiplexer;

    const auto manager = CreationEntry().Create<ILocalFileMuxerMgr>(CLSID_CLocalFileMuxerMgr);
    // Start takes a null result as a missing multiplexer and fails.
    if (!manager) return nullptr;
    // These are the settings from before Init, which runs only once there is a multiplexer.
    for (const StreamFilter& stream : m_streams) manager->AddStreamSetting(&stream.filter->Setting());
    manager->SetOutputFile(m_nFileFormat, m_szOutputFile.c_str());
    manager->GetMultiplexer(multiplexer.Put());
    return multiplexer;
}

/// False if there is nothing to record. A single stream that fails is no reason to lose the others.
bool CCaptureEngineEx::InitEncoders() {
    // The engine's own value stands if the multiplexer does not fill in another.
    uint32_t fileFormat = m_nFileFormat;
    m_pMultiplexer->GetFileFormat(&fileFormat);
    ZRLogEx(L"[CCaptureEngineEx::Start]Init Encoders");
    for (const StreamFilter& stream : m_streams) {
        stream.filter->SetFileFormat(fileFormat);
        // The result is not looked at here, because the filter remembers it: IsInitialised and
        // LacksThread are asked afterwards.
        stream.filter->Init();
    }
    return std::ranges::any_of(m_streams, [](const StreamFilter& stream) { return stream.filter->IsInitialised(); });
}

/// Of the webcams only the last gets a track, and after all others, so that players show the screen.
void CCaptureEngineEx::CreateTracks() {
    // For webcam A, a screen and webcam B, the tracks are the screen's and then B's. A gets none,
    // so its CanRecord stays false. The pointer remains valid because the list does not change
    // during Start.
    const StreamFilter* webcam = nullptr;
    for (const StreamFilter& stream : m_streams) {
        if (IsWebcam(stream)) {
            webcam = &stream;
        } else {
            CreateTrack(stream);
        }
    }
    if (webcam) CreateTrack(*webcam);
}

void CCaptureEngineEx::CreateTrack(const StreamFilter& stream) {
    _EncoderExtradata* extradata = nullptr;
    stream.filter->GetExtradata(&extradata);
    ComPtr<ICaptureESStream> track;
    m_pMultiplexer->NewESStream(&stream.filter->Setting(), extradata, track.Put());
    // The filter is then left without an output: its Write does nothing, and it counts as unable
    // to record.
    if (!track) return;

    const auto properties = Query<IESStreamPropertySetting>(track);
    if (properties && stream.recordType != RECORD_TYPE_UNKNOWN) {
        const _CaptureStreamProperty property{stream.recordType};
        properties->SetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, &property);
    }
    track->SetExtradata(extradata);
    stream.filter->SetOutputStream(track.Get());
}

/// Leads the first screen's pictures through the first mouse filter, which writes a record for each.
void CCaptureEngineEx::ConnectCursorFilter() {
    // Both ends must be able to record. A webcam is passed over even if it was added first, since
    // the mouse belongs to the screen.
    const auto screen = std::ranges::find_if(m_streams, [](const StreamFilter& stream) {
        return stream.video && stream.filter->CanRecord() && !IsWebcam(stream);
    });
    const auto mouse = std::ranges::find_if(m_streams, [](const StreamFilter& stream) {
        const _StreamEncodeSetting& setting = stream.filter->Setting();
        return setting.type == AV_STREAM_TYPE_DATA && setting.param.fourcc == FourCC("mice") &&
               stream.filter->CanRecord();
    });
    if (screen == m_streams.end() || mouse == m_streams.end()) return;

    // The screen's input has to be read before the next line replaces it. Afterwards the screen
    // filter pulls from the mouse filter, and the mouse filter from the original source. If the
    // mouse filter refuses the input, the screen keeps its own.
    if (mouse->filter->SetInputStream(InputOf(*screen).Get()) != S_OK) return;
    screen->video->SetInputStream(Query<ICaptureStreamEx>(mouse->filter).Get());
    screen->video->SetNextPushFrameHandler(Query<ICaptureStreamPushFrameHandler>(mouse->filter).Get());
}

void CCaptureEngineEx::PassMetaData() {
    const auto receiver = Query<ICaptureMultiplexerMetaSetting>(m_pMultiplexer);
    if (!receiver) return;
    // The pointers lead into m_metaData and are not copies; a missing key or value is passed as
    // null.
    const auto text = [](const std::optional<std::string>& copy) { return copy ? copy->c_str() : nullptr; };
    for (const auto& [key, value] : m_metaData) receiver->AddMetaData(text(key), text(value));
}

/// One filter reports the record time, and every video filter its snapshots.
void CCaptureEngineEx::InstallCallbacks() {
    bool isTimeReported = false;
    for (const StreamFilter& stream : m_streams) {
        if (stream.video) stream.video->ReportEventsTo({OnEncoderCallback, this});
        // Filters are asked in the order they were added until one answers S_OK. One that keeps
        // the base class's SetCallback answers S_FALSE and is passed over, and after the first
        // success no other is asked, so the host does not get the time from several filters.
        if (!isTimeReported && stream.filter->CanRecord()) {
            isTimeReported = stream.filter->SetCallback(OnEncoderCallback, this) == S_OK;
        }
    }
}

bool CCaptureEngineEx::LaunchThread() {
    EngineThread::Filters filters;
    EngineThread::Streams webcams;
    for (const StreamFilter& stream : m_streams) {
        filters.emplace_back(stream.filter);
        // The thread gets every filter, but of the webcams only the inputs of those whose Init
        // succeeded.
        if (IsWebcam(stream) && stream.video && stream.filter->IsInitialised()) webcams.push_back(InputOf(stream));
    }
    {
        // First, since the host may ask for a snapshot as soon as it hears from the thread.
        const CSingleLock state(m_stateLock);
        m_bRunning = true;
    }
    m_pThread = EngineThread::Launch(m_pMessages, std::move(filters), std::move(webcams));
    // On failure m_bRunning is already true; Start then calls AbandonOpenedFile, whose
    // StopEncoders sets it back.
    return m_pThread != nullptr;
}

HRESULT CCaptureEngineEx::AbandonOpenedFile(HRESULT result) {
    ZRLogEx(L"[CCaptureEngineEx::Start]Demuxer Open Error");
    // Filters are closed before the multiplexer, because they write to its tracks until their
    // threads have ended.
    StopEncoders(StopKind::kAbort);
    ZRLogEx(L"[CCaptureEngineEx::Start]Release Demuxer");
    std::exchange(m_pMultiplexer, nullptr)->Close();
    ZRLogEx(L"[CCaptureEngineEx::Start]Demuxer Open Error End");
    // Handed back unchanged, so that Start can return the cause of the failure directly.
    return result;
}

// ---- While recording ----

HRESULT CCaptureEngineEx::Pause() {
    const CSingleLock state(m_stateLock);
    // Between two recordings there is nothing to pause, and the next must not begin paused.
    if (!m_streams.empty()) m_pTimeline->Pause();
    return S_OK;
}

HRESULT CCaptureEngineEx::Resume() {
    const CSingleLock state(m_stateLock);
    m_pTimeline->Resume();
    return S_OK;
}

HRESULT CCaptureEngineEx::Snapshot(IUnknown* stream, const wchar_t* path, int id, int wait, int /*timeout*/) {
    constexpr int kNoTimeout = -1;
    std::unique_lock state(m_stateLock);
    // The stream is looked up by the object the host added, and only among filters that record
    // video.
    const auto found = std::ranges::find_if(m_streams, [&](const StreamFilter& candidate) {
        return candidate.video && scombase::IsEqualObject(candidate.hostStream.Get(), stream);
    });
    if (!m_bRunning || found == m_streams.end()) return S_FALSE;
    // Taken out while the lock is held, since a Stop may empty the list as soon as it is released
    // and leave `found` dangling. The snapshot itself runs unlocked, so that it does not hold up
    // Pause or Stop.
    const auto filter = found->video;
    state.unlock();

    filter->Snapshot(stream, path, id, wait, kNoTimeout);
    return S_OK;
}

int CCaptureEngineEx::OnEncoderCallback(void* user, int message, int param1, int param2) {
    // The user pointer is the engine itself, as InstallCallbacks registers it.
    return static_cast<CCaptureEngineEx*>(user)->DoEncoderCallback(message, param1, param2);
}

int CCaptureEngineEx::DoEncoderCallback(int message, int param1, int param2) {
    m_pMessages->Post(message, param1, param2);
    return 0;
}

// ---- Stopping ----

HRESULT CCaptureEngineEx::Stop() {
    // It would wait for the filter that runs the plug-in, on that filter's thread, and then free what the filter holds.
    if (PlugInEncoder::IsCallingPlugIn()) {
        ZRLogEx(L"[CCaptureEngineEx] Error: Stop is refused to a plug-in that the recording is calling");
        return E_FAIL;
    }
    std::unique_lock lock(m_engineLock);
    const HRESULT result = FinishRecording();
    // Copied under the lock, since another Start may replace m_pThread once it is released.
    const auto thread = m_pThread;
    lock.unlock();

    // Last, and unlocked: the file is safe whatever the callback does, and the callback may be calling Stop itself.
    if (thread) thread->Finish();
    return result;
}

HRESULT CCaptureEngineEx::FinishRecording() {
    ZRLogEx(L"[CCaptureEngineEx] Stop begin");
    const Stopwatch stopwatch;
    // Remembered now, because StopEncoders clears the flag.
    const bool wasRunning = m_bRunning;
    if (wasRunning) {
        m_pThread->FinishStarting();
    } else {
        // Without a running recording, Stop discards the set-up: the host's multiplexer here and
        // the added streams below. The result is then S_OK.
        m_pHostMultiplexer.Reset();
    }
    const bool hasContent = StopEncoders(StopKind::kNotice);
    m_pMessages->DropRecordTimes();

    ZRLogEx(L"[CCaptureEngineEx] Stop close muxer");
    // Closed only after all filters, whose tails have gone into the tracks by now.
    HRESULT result = wasRunning ? std::exchange(m_pMultiplexer, nullptr)->Close() : S_OK;
    // An error from closing the file keeps its own code; only an otherwise successful recording
    // without content is turned into E_FAIL.
    if (wasRunning && result == S_OK && !hasContent) {
        ZRLogEx(L"[CCaptureEngineEx] Stop Error: no picture or sound was recorded");
        result = E_FAIL;
    }
    ZRLogEx(L"[CCaptureEngineEx] Stop end use time:%lf secs", stopwatch.Seconds());
    return result;
}

/// Closes and drops every filter. False if there were streams of picture or sound, and none of them wrote anything.
bool CCaptureEngineEx::StopEncoders(StopKind kind) {
    ZRLogEx(L"[CCaptureEngineEx::StopEncoders]Abort encoders");
    const Stopwatch stopwatch;
    // The list, the timeline and the flag change together under the lock, so Pause and Snapshot
    // see either the whole recording or none. The fresh timeline keeps pauses of this recording
    // out of the next. Closing works on the local list and needs no lock.
    std::unique_lock state(m_stateLock);
    const auto streams = std::exchange(m_streams, {});
    std::exchange(m_pTimeline, std::make_shared<Timeline>())->Stop();
    m_bRunning = false;
    state.unlock();

    // Two passes: each filter gets word and each pusher loses its handler before the first filter
    // is closed, so that none is still pushed to while it closes.
    for (const StreamFilter& stream : streams) {
        if (const auto filter = Query<IEncodeFilterEx>(stream.filter)) {
            kind == StopKind::kAbort ? filter->StopAbort() : filter->StopNotice();
        }
        // A normal stop leaves this to Close, which first tells the source to stop and so lets the
        // filter take the tail.
        if (kind == StopKind::kAbort) stream.filter->Abort();
        if (stream.pusher) stream.pusher->RegisterPushFrameCallbackHandler(nullptr);
    }

    ZRLogEx(L"[CCaptureEngineEx::StopEncoders]Close encoders");
    bool hasMedia = false;
    bool hasWritten = false;
    for (const StreamFilter& stream : streams) {
        stream.filter->Close();
        // Data streams do not count as content. A recording of mouse data alone passes, while a
        // screen that wrote nothing beside a mouse track that did makes this return false, and
        // Stop fails.
        if (stream.filter->Setting().type == AV_STREAM_TYPE_DATA) continue;
        hasMedia = true;
        // Asked after Close, because the tail written during it may be all that the filter ever
        // wrote.
        hasWritten |= stream.filter->HasWritten();
    }
    ZRLogEx(L"[CCaptureEngineEx::StopEncoders]Close encoders use time:%lf secs", stopwatch.Seconds());
    return hasWritten || !hasMedia;
}
