/*
 * Runs recordings through the engine's own interface and checks what reaches a scripted
 * multiplexer or a real file, what the log says and what the calls return. A test adds its
 * streams, starts, lets time pass or threads interfere, and stops. That order is needed, as
 * streams are refused while a recording runs and have to be added again for the next. Some tests
 * hold a manual clock; the others run in real time and wait for conditions. FirstMessage acts from
 * inside the engine's callback, and Meddle from several threads at once.
 */
#include <future>
#include <random>

#include "Common/Text/Utf8.h"
#include "Tests/CaptureEngineEx/EngineFixture.h"
#include "Tests/Support/ThreadShortage.h"

namespace {

/// Runs `action` in the engine's callback, for its first message.
class FirstMessage {
public:
    // The engine gets the bare address of this object, so it must stay in place and outlive the
    // callbacks. The flags are set before the body registers it, so a message may come at once.
    FirstMessage(ICaptureEngineEx& engine, std::function<void()> action) : m_action(std::move(action)) {
        engine.SetCaptureCallback(OnMessage, this);
    }

    [[nodiscard]] bool Wait() const {
        return WaitUntil([this] { return m_bDone.load(); });
    }

private:
    static int OnMessage(void* user, int, int, int) {
        auto& self = *static_cast<FirstMessage*>(user);
        // One message wins even if others come while the action still runs. An action may
        // therefore start another recording, whose messages do not run it again.
        if (self.m_bBegun.exchange(true)) return 0;
        self.m_action();
        self.m_bDone = true;
        return 0;
    }

    const std::function<void()> m_action;
    std::atomic<bool> m_bBegun = false;
    std::atomic<bool> m_bDone = false;
};

// A default directory_iterator is the end mark. Listing /proc/self/fd opens a descriptor that is
// counted too, which cancels out when two counts are compared.
size_t CountEntries(const char* folder) {
    return std::distance(fs::directory_iterator(folder), {});
}

TEST(Engine, TracksComeInAddingOrderWithTheLastWebcamAtTheEnd) {
    TrackRecorder recorder;
    _CaptureStreamSetting webcam = VideoSetting();
    // The widths tell the two webcams apart. Four streams go in and three tracks come out: the
    // second webcam has replaced the first, and its track stands last although it was added before
    // sound and screen.
    for (const int width : {32, 16}) {
        webcam.encode.param.width = webcam.encode.param.height = width;
        ASSERT_EQ(recorder.Add(StillSource(FourCC("YV12"), RECORD_TYPE_WEBCAM), webcam), S_OK);
    }
    ASSERT_EQ(recorder.Add(SoundSource(), AudioSetting()), S_OK);
    ASSERT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(0));

    std::vector<int> types;
    for (const auto& track : recorder.multiplexer->tracks) types.push_back(track->recordType);
    EXPECT_THAT(types, ElementsAre(RECORD_TYPE_MICROPHONE, RECORD_TYPE_DESKTOP, RECORD_TYPE_WEBCAM));
    EXPECT_EQ(recorder.Track(0).extradata.kind, EXTRADATA_ONE_BUFFER);
    EXPECT_EQ(recorder.Track(2).setting.param.width, 16);
    EXPECT_THAT(recorder.RecordTimes(), ElementsAre(0));
}

TEST(Engine, WaitsASecondForAWebcamAndAPauseMeanwhileHolds) {
    ManualClock clock;
    TrackRecorder recorder;
    const auto webcam = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("MJPG"), 16, 16), RECORD_TYPE_WEBCAM);
    const auto marks = DataSource(FourCC("mark"));
    ASSERT_EQ(recorder.Add(webcam, VideoSetting()), S_OK);
    ASSERT_EQ(recorder.Add(marks), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return webcam->locks > 0; }));

    recorder->Pause();
    clock.Advance(999 * kMs);
    // At 999 ms the webcam must still be polled and the mark source untouched. Counting on from
    // here shows that the polling continued after the clock had moved; one more millisecond ends
    // the wait.
    const int locks = webcam->locks;
    EXPECT_TRUE(WaitUntil([&] { return webcam->locks > locks + 3; }));
    EXPECT_EQ(marks->locks, 0);
    clock.Advance(1 * kMs);
    EXPECT_TRUE(recorder.WaitForRecorded(0));
    // The pause was asked for before the filters ran and still holds, so these five seconds are
    // not recorded: the mark comes 30 ms after Resume and is stamped 30, not 5030.
    clock.Advance(5000 * kMs);
    recorder->Resume();
    clock.Advance(30 * kMs);
    Deliver(*marks, {1});
    StopOn(clock, recorder);
    EXPECT_THAT(recorder.Track(0).Times(), ElementsAre(30));
}

TEST(Engine, AStartThatCannotRecordFailsAndLeavesNoFile) {
    const std::pair<const char*, std::function<void(FileRecorder&, TestAppFolder&, ScriptedStream&)>> cases[] = {
        {"Fail to find muxer", [](auto&, auto& app, auto&) { app.Remove("libVessoran.dylib"); }},
        {"Fail to find muxer", [](auto& recorder, auto&, auto&) { recorder->SetOutputFile(L"", 0); }},
        {"Init FindEncoderInfo m_pEncoderItem Is NULL",
         [](auto&, auto& app, auto&) { app.Remove("Dll_Info_Config.xml"); }},
        {"Init m_pSrcStream Start Failed hr:0x88080001",
         [](auto&, auto&, auto& source) { source.startResult = E_DEVICE_IN_USE; }},
        {"Init m_pEncoderItem fnInit Failed m_hEncoder Is NULL",
         [](auto&, auto&, auto& source) { source.info.vidInfo.width = INT32_MAX; }},
        {"Demuxer Open Error End",
         [](auto& recorder, auto&, auto&) {
             EXPECT_EQ(recorder->SetOutputFile(std::wstring(1024, L'a').c_str(), FourCC("CMP4")), E_FAIL);
         }},
    };
    for (const auto& [text, spoil] : cases) {
        SCOPED_TRACE(text);
        // The folder and the recorder are new for each case, because a case may remove files that
        // the next one needs.
        TestAppFolder app;
        FileRecorder recorder;
        const auto source = StillSource();
        ASSERT_EQ(recorder.Add(source, VideoSetting()), S_OK);
        spoil(recorder, app, *source);

        const LogWatch log;
        EXPECT_TRUE(Failed(recorder->Start()));
        EXPECT_TRUE(log.Has(text));
        EXPECT_TRUE(fs::is_empty(recorder.File().parent_path()));
        EXPECT_THAT(source->Controls(), Contains(CAPTURESTREAM_CONTROL_STOP_ABORT));
        // The failed start has dropped its streams, so a second one finds none, and Stop has
        // nothing to report.
        EXPECT_EQ(recorder->Start(), E_FAIL);
        EXPECT_TRUE(log.Has("stream count is 0"));
        EXPECT_EQ(recorder->Stop(), S_OK);
    }
}

TEST(Engine, AStartWithoutThreadsSaysSoAndLeavesNoFile) {
    const ScriptedEncoder encoder{FourCC("C264")};
    FileRecorder recorder;
    ASSERT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK);
    const LogWatch log;
    {
        const ThreadShortage shortage;
        EXPECT_EQ(recorder->Start(), E_NO_THREAD);
    }
    EXPECT_TRUE(log.Has("[BaseThread] Error: Start Failed for sc-video-encode")) << log.Text();
    EXPECT_TRUE(fs::is_empty(recorder.File().parent_path()));
}

// Both multiplexers take what the engine takes, the index beside the recording included.
TEST(Engine, TakesAPathExactlyWhenItCanRecordThere) {
    const ManualClock clock;
    const TempFolder folder;
    const Sound tone = Sound::Tone(8000, 440, 0.5, 0.04);
    for (const auto& [container, name] : {std::pair{FourCC("CMP4"), ".mov"}, {FourCC("WAV "), ".wav"}}) {
        for (const HostPath& c : PathsAtTheLimits(folder.Path(), name)) {
            SCOPED_TRACE(std::string(name) + ", " + c.what);
            FileRecorder recorder;
            EXPECT_EQ(recorder->SetOutputFile(c.path.c_str(), container), c.isTaken ? S_OK : E_FAIL);
            if (!c.isTaken) continue;
            const auto source = SoundSource();
            source->QueueSound(tone.samples, ToTicks(clock.Now()));
            ASSERT_EQ(recorder.Add(source, AudioSetting(FourCC("S16L"))), S_OK);
            const LogWatch log;
            ASSERT_TRUE(recorder.Record(0));
            EXPECT_FALSE(log.Has("No recovery index"));
            EXPECT_TRUE(fs::exists(ToUtf8(c.path)));
        }
    }
}

TEST(Engine, NoFilterStartsWithoutTheClock) {
    TrackRecorder recorder;
    recorder.Add(StillSource(), VideoSetting());
    recorder.Add(SoundSource(), AudioSetting());
    for (const uint32_t fourcc : {FourCC("mice"), FourCC("keyb")}) recorder.Add(DataSource(fourcc));
    // The clock goes away after the streams were added, so the filters meet the gap when they
    // start. All four texts must appear: one filter's failure does not keep the next from being
    // tried.
    const MissingClock missing;
    const LogWatch log;
    EXPECT_EQ(recorder->Start(), E_FAIL);
    for (const std::string tag : {"[Video-Encoder]", "[Audio-Encoder]", "[Cursor-Capture]", "[CCaptureBase]"}) {
        EXPECT_TRUE(log.Has(tag + " Error: Init Failed g_IsInitBaseOk Is FALSE")) << tag;
    }
}

TEST(Engine, AStreamThatFailsDoesNotCostTheOthers) {
    TrackRecorder recorder;
    ASSERT_EQ(recorder.Add(SoundSource(), AudioSetting(FourCC("none"))), S_OK);
    const auto dying = StillSource();
    // The hook captures a bare pointer, because the source owns the hook and a counted pointer
    // would keep the source alive for ever. Locks succeed while the count is below two, and fail
    // from then on.
    dying->onLock = [source = dying.Get()] { source->lockResult = source->locks < 2 ? S_OK : E_FAIL; };
    ASSERT_EQ(recorder.Add(dying, VideoSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(1000));

    EXPECT_THAT(recorder.Track(0).Packets(), IsEmpty());
    const auto pictures = recorder.Track(1).Packets();
    ASSERT_EQ(pictures.size(), 2U);
    EXPECT_GE(pictures[1].pts + pictures[1].duration, kTicksPerSecond) << "the last picture stands to the end";
}

TEST(Engine, FiltersWithoutTracksWriteNothingAndTheStopSaysSo) {
    TrackRecorder recorder;
    // The filters run although no track takes their output: Start succeeds, the mark is dealt with
    // and a snapshot still works. It is Stop that reports the loss.
    recorder.multiplexer->refusesTracks = true;
    const auto screen = StillSource();
    const auto sound = SoundSource();
    const auto marks = DataSource(FourCC("mark"));
    recorder.Add(screen, VideoSetting());
    recorder.Add(sound, AudioSetting(FourCC("S16L")));
    recorder.Add(marks);
    ASSERT_EQ(recorder->Start(), S_OK);
    sound->QueueSound(std::vector<int16_t>(320), ToTicks(NowNs()));
    Deliver(*marks, {1});
    EXPECT_EQ(recorder.Snapshot(screen, recorder.Beside("a.jpg")), S_OK);
    EXPECT_EQ(recorder->Stop(), E_FAIL);
}

TEST(Engine, AHostsMultiplexerServesOneRecordingAndItsResultsArePassedOn) {
    FileRecorder recorder(0);
    const auto metaData = Query<ICaptureEngineMetaDataSet>(recorder.Engine());
    metaData->AddMetaData("title", "Lecture");
    metaData->AddMetaData(nullptr, nullptr);
    // What the multiplexer answers to its opening and closing. In the second row the opening
    // fails: Start passes that on, and the multiplexer is still closed exactly once.
    const std::pair<HRESULT, HRESULT> results[] = {{S_OK, S_OK}, {E_OPEN_FILE, S_OK}, {S_OK, E_FAIL}};
    for (const auto& [openResult, closeResult] : results) {
        // A recording uses up the multiplexer that was set, so each round brings its own. The
        // metadata set above goes to each of them again.
        const auto multiplexer = MakeComponent<ScriptedMultiplexer>();
        multiplexer->openResult = openResult;
        multiplexer->closeResult = closeResult;
        recorder->SetCaptureMultiplexer(multiplexer.Get());
        recorder->Pause();  // Between recordings this means nothing.
        ASSERT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK);
        EXPECT_EQ(recorder->Start(), openResult);
        EXPECT_EQ(recorder->Start(), E_FAIL);
        if (openResult == S_OK) {
            EXPECT_EQ(recorder.Add(StillSource(), VideoSetting()), E_FAIL);
            // Taking the multiplexer away during a recording does not affect it: the old one is
            // still closed, and its result is what Stop returns.
            recorder->SetCaptureMultiplexer(nullptr);
        }
        EXPECT_EQ(recorder->Stop(), closeResult);
        EXPECT_EQ(recorder->Stop(), S_OK);
        EXPECT_EQ(multiplexer->opens, 1);
        EXPECT_EQ(multiplexer->closes, 1);
        EXPECT_THAT(multiplexer->metaData, ElementsAre("title=Lecture", "null=null"));
    }
    EXPECT_FALSE(fs::exists(recorder.File()));
}

TEST(Engine, TheLastReleaseStopsTheRecordingAlsoFromTheCallback) {
    for (const bool fromCallback : {false, true}) {
        const auto multiplexer = MakeComponent<ScriptedMultiplexer>();
        auto engine = MakeComponent<CCaptureEngineEx>();
        SyncEvent started;
        FirstMessage callback(*engine, [&] {
            if (!fromCallback) return;
            // Without this wait the callback could drop the last reference while the main thread
            // is still inside Start.
            started.Wait(INFINITE);
            engine.Reset();
        });
        const _CaptureStreamSetting setting = VideoSetting();
        engine->SetCaptureMultiplexer(multiplexer.Get());
        ASSERT_EQ(engine->AddCaptureStream(StillSource()->Identity(), &setting), S_OK);
        ASSERT_EQ(engine->Start(), S_OK);
        started.Set();
        ASSERT_TRUE(callback.Wait());
        // Drops the last reference, unless the callback has done so; then the pointer is empty and
        // this does nothing. Either way the multiplexer must be closed by now.
        engine.Reset();
        EXPECT_EQ(multiplexer->closes, 1);
        EXPECT_THAT(multiplexer->tracks[0]->Packets(), testing::Not(IsEmpty()));
    }
}

TEST(Engine, TheCallbackMayWaitForASnapshotStopAndStartAgain) {
    const auto source = StillSource();
    const auto next = MakeComponent<ScriptedMultiplexer>();
    // Declared before the recorder so that it is destroyed after it, since the engine holds its
    // address. It needs the recorder's engine, though, so it is filled in later.
    std::optional<FirstMessage> callback;
    TrackRecorder recorder;
    callback.emplace(*recorder.Engine(), [&] {
        EXPECT_EQ(recorder.Snapshot(source, recorder.Beside("a.jpg")), S_OK);
        EXPECT_EQ(recorder->Stop(), S_OK);
        recorder->SetCaptureMultiplexer(next.Get());
        EXPECT_EQ(recorder.Add(source, VideoSetting()), S_OK);
        EXPECT_EQ(recorder->Start(), S_OK);
    });
    ASSERT_EQ(recorder.Add(source, VideoSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(callback->Wait());
    EXPECT_EQ(recorder->Stop(), S_OK);
    EXPECT_TRUE(fs::exists(recorder.Beside("a.jpg")));
    EXPECT_EQ(next->closes, 1);
}

TEST(Engine, TheCallbackMayStopWhileTheHostIsStopping) {
    TrackRecorder recorder;
    std::atomic<bool> entered = false;
    std::atomic<bool> left = false;
    const FirstMessage callback(*recorder.Engine(), [&] {
        entered = true;
        // The host's Stop closes the multiplexer, and the host is inside that call while this
        // waits. If Stop waited for the callback before closing, the two would wait for each
        // other.
        EXPECT_TRUE(WaitUntil([&] { return recorder.multiplexer->closes > 0; })) << "the file waits for no callback";
        EXPECT_EQ(recorder->Stop(), S_OK);
        left = true;
    });
    ASSERT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    EXPECT_EQ(recorder->Stop(), S_OK);
    EXPECT_TRUE(left) << "no callback outlasts Stop";
}

/// Until the recording has been stopped: pauses, resumes and snapshots, in any order.
void Meddle(Recorder& recorder, const ComPtr<ScriptedStream>& screen, unsigned seed, std::atomic<int>& steps) {
    std::mt19937 random(seed);
    const fs::path path = recorder.Beside(std::to_string(seed) + ".bmp");
    // A snapshot that no longer succeeds is the only thing that ends the loop, so someone has to
    // stop the recording.
    while (recorder.Snapshot(screen, path, 1, random() % 2 == 0) == S_OK) {
        random() % 3 == 0 ? recorder->Pause() : recorder->Resume();
        ++steps;
    }
}

TEST(Engine, AnyThreadMayMeddleRightUpToTheStop) {
    // Odd rounds add the webcam, and a round whose remainder by 4 is 0 or 1 stops at once, the
    // others after 60 steps. So round 0 stops early without a webcam, 1 early with it, 2 late
    // without it, 3 late with it, and then it begins again.
    for (unsigned round = 0; round < 12; ++round) {
        TrackRecorder recorder;
        const auto screen = StillSource(FourCC("BGRA"));
        const auto sound = SoundSource();
        sound->onLock = [source = sound.Get()] {
            if (source->locks % 2 == 0) source->QueueSound(std::vector<int16_t>(8), ToTicks(NowNs()));
        };
        recorder.Add(screen, VideoSetting(FourCC("C264"), 200));
        recorder.Add(sound, AudioSetting(FourCC("S16L")));
        recorder.Add(DataSource(FourCC("mice")));
        if (round % 2 == 1) {  // A webcam that keeps the filters from starting.
            recorder.Add(MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("MJPG"), 16, 16), RECORD_TYPE_WEBCAM),
                         VideoSetting());
        }
        ASSERT_EQ(recorder->Start(), S_OK);

        std::atomic<int> steps = 0;
        {
            std::vector<std::jthread> hosts;
            for (unsigned i = 0; i < 3; ++i)
                hosts.emplace_back([&, i] { Meddle(recorder, screen, 3 * round + i, steps); });
            // Not an assertion: returning here would join the threads before the recording is
            // stopped, and their loops would not end.
            EXPECT_TRUE(WaitUntil([&] { return steps >= (round % 4 < 2 ? 0 : 60); }));
            hosts.emplace_back([&] { recorder->Stop(); });
            // Two threads stop at the same time, and yet the multiplexer is closed once. The end
            // of the block joins the threads before the checks.
            recorder->Stop();
        }
        EXPECT_EQ(recorder.multiplexer->closes, 1);
        // Tracks 0 and 2 are the screen and the mouse; a webcam goes to the end and does not move
        // them.
        EXPECT_TRUE(std::ranges::is_sorted(recorder.Track(0).Times()));
        EXPECT_TRUE(std::ranges::is_sorted(recorder.Track(2).Times()));
    }
}

TEST(Engine, AHundredRecordingsOnTwoEnginesLeaveNothingBehind) {
    const auto record = [](int count) {
        FileRecorder recorder(FourCC("SMP4"));
        for (int i = 0; i < count; ++i) {
            const auto screen = MakeComponent<ScreenSource>();
            ASSERT_EQ(recorder.Add(screen, VideoSetting(i % 2 == 0 ? FourCC("HWEC") : FourCC("VTHW"))), S_OK);
            ASSERT_EQ(recorder.Add(SoundSource(), AudioSetting()), S_OK);
            ASSERT_EQ(recorder.Add(DataSource(FourCC("mice"))), S_OK);
            ASSERT_EQ(recorder->Start(), S_OK);
            ASSERT_EQ(recorder->Stop(), S_OK);
            ASSERT_EQ(screen->parent, nullptr);
            // Release returns the count that is left, so 1 means that the engine has let go of the
            // source.
            screen->AddRef();
            ASSERT_EQ(screen->Release(), 1U);
        }
        EXPECT_EQ(DecodeErrors(recorder.File()), "");
        EXPECT_GE(DecodePictures(recorder.File()).size(), 1U) << "even a recording that is stopped at once";
    };
    // One recording runs before the count, so that what the process opens once and keeps is in the
    // baseline.
    std::async(record, 1).get();
    const size_t threads = CountEntries("/proc/self/task");
    const size_t descriptors = CountEntries("/proc/self/fd");

    auto other = std::async(record, 50);
    record(50);
    other.get();
    // A thread may still be on its way out after its result was fetched, so this count gets time
    // to fall.
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads; }));
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
}

}  // namespace
