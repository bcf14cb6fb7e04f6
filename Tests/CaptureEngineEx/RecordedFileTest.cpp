// Recordings through the real encoders and multiplexers, read back with the ffmpeg tools.

#include <map>

#include "Common/Text/Utf8.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"
#include "ScreenCapture/CaptureMuxer/SideData.h"
#include "Tests/CaptureEngineEx/EngineFixture.h"

namespace {

constexpr int kSampleRate = 48'000;

/// A world on the manual clock, in which a flash and a beep come together when the test says so.
class Stage {
public:
    ManualClock clock;
    const ComPtr<ScriptedStream> screen = StillSource();
    const ComPtr<ScriptedStream> sound = SoundSource(kSampleRate);

    Stage() {
        // Runs at each lock, so the picture shows the state at that moment: luma 235 all over
        // while a signal lasts, and dark otherwise.
        screen->onLock = [this] {
            auto picture = OwnedFrame::Yuv420(kWidth, kHeight);
            if (IsSignal(clock.Now())) std::fill_n(picture.planes[0], kWidth * kHeight, 235);
            screen->Show(std::move(picture));
        };
    }

    void Signal() { m_lastSignal = clock.Now(); }

    /// Lets time pass. The sound comes in blocks of 40 ms, each when it is over.
    void Pass(int64_t length, bool isPaused = false) {
        const auto advance = [&](int64_t to) {
            isPaused ? clock.Advance(to - clock.Now()) : clock.Run(to - clock.Now());
        };
        const int64_t end = clock.Now() + length;
        // m_soundTime carries over between calls. The first block starts 25 ms before the clock
        // does, so blocks end at 15, 55, ... 495 ms; a first call of 510 ms queues 13 of them and
        // leaves the one that ends at 535 to the next call.
        for (; m_soundTime + kBlock <= end; m_soundTime += kBlock) {
            advance(m_soundTime + kBlock);
            QueueBlock();
        }
        advance(end);
    }

private:
    static constexpr int64_t kBlock = 40 * kMs;
    static constexpr int64_t kSignalLength = 100 * kMs;

    bool IsSignal(int64_t time) const { return time >= m_lastSignal && time < m_lastSignal + kSignalLength; }

    void QueueBlock() {
        Sound block = Sound::Tone(kSampleRate, 1000, 0.5, 0.04);
        for (int64_t i = 0; i < std::ssize(block.samples); ++i) {
            // Silences what lies outside the signal. A signal at 510 ms falls into the block that
            // begins at 495: sample 720 lies 720 / 48000 s = 15 ms in, so samples 0 to 719 become
            // zero and the beep begins with the signal.
            if (!IsSignal(m_soundTime + i * kNanosecondsPerSecond / kSampleRate)) block.samples[i] = 0;
        }
        sound->QueueSound(block.samples, ToTicks(m_soundTime));
        // The block must be taken before the clock moves on, or it would be handled later than at
        // its end.
        ASSERT_TRUE(WaitUntil([&] { return sound->IsDrained(); }));
    }

    // Atomic, because the test sets it while the screen's lock hook may read it.
    std::atomic<int64_t> m_lastSignal = 0;
    int64_t m_soundTime = ManualClock::kStart - 25 * kMs;
};

// A flash is a picture whose pixel at (9, 9) has turned from dark to bright since the one before,
// so a bright first picture does not count. Picture i takes the time of packet i, which needs one
// packet for each decoded picture, in the same order.
std::vector<double> FlashTimes(const fs::path& file) {
    const auto pictures = DecodePictures(file);
    const auto packets = ProbePackets(file, "v:0");
    std::vector<double> times;
    for (size_t i = 1; i < pictures.size(); ++i) {
        if (pictures[i].At(9, 9).red > 128 && pictures[i - 1].At(9, 9).red < 128) times.push_back(packets.at(i).time);
    }
    return times;
}

/// The number of records of each data stream in the block that ends the file.
std::map<uint32_t, int> CountRecords(const fs::path& file) {
    const File recording(Wide(file), File::kRead);
    const SideDataReader block(ReadLayout(recording).value().sideData.value());
    std::map<uint32_t, int> counts;
    for (const SideDataRecord& record : block.IndexedRecords()) {
        // Stream ids start at kFirstDataStreamId, while the table of streams starts at 0.
        ++counts[block.Tables().streams.at(record.entry.streamId - kFirstDataStreamId).fourcc];
    }
    return counts;
}

TEST(RecordedFile, SoundAndPictureStayInStepOverTenPauses) {
    for (const uint32_t codec : {FourCC("AAC "), FourCC("S16L")}) {
        SCOPED_TRACE(ToUtf8(FourCCText(codec)));
        Stage stage;
        FileRecorder recorder(FourCC("SMP4"));
        const auto mouse = DataSource(FourCC("mice"), RECORD_TYPE_MOUSE);
        const auto keys = DataSource(FourCC("keyb"), RECORD_TYPE_KEYBOARD);
        const auto marks = DataSource(FourCC("mark"), RECORD_TYPE_MARK);
        ASSERT_EQ(recorder.Add(stage.screen, VideoSetting()), S_OK);
        ASSERT_EQ(recorder.Add(stage.sound, AudioSetting(codec)), S_OK);
        for (const auto& source : {mouse, keys, marks}) ASSERT_EQ(recorder.Add(source), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        stage.clock.WaitForSleepers();
        Deliver(*mouse, MouseBytes(1));
        Deliver(*marks, {1});

        constexpr int kSeconds = 11;
        for (int second = 0; second < kSeconds; ++second) {
            // 510 and 490 ms make one recorded second, so signal n is due at n + 0.51 s. The
            // pauses last 3, 70, 137, ... 673 ms, so their edges shift against the 40 ms blocks.
            // The last one is not resumed, and the recording is stopped in it.
            stage.Pass(510 * kMs);
            stage.Signal();
            Deliver(*keys, {2});
            stage.Pass(490 * kMs);
            recorder->Pause();
            stage.Pass((3 + 67 * second) * kMs, true);
            if (second + 1 < kSeconds) recorder->Resume();
        }
        ASSERT_EQ(StopOn(stage.clock, recorder), S_OK);

        EXPECT_EQ(DecodeErrors(recorder.File()), "");
        EXPECT_NEAR(std::stod(ProbeStream(recorder.File(), "v:0", "duration")), kSeconds, 0.04);
        const auto flashes = FlashTimes(recorder.File());
        const auto beeps = DecodeSound(recorder.File()).Onsets(0.25);
        ASSERT_EQ(std::ssize(flashes), kSeconds);
        ASSERT_EQ(std::ssize(beeps), kSeconds);
        for (int second = 0; second < kSeconds; ++second) {
            // The beep may be off by a few milliseconds only. The flash can show no sooner than in
            // the next picture, so it may differ by one frame at 30 per second.
            EXPECT_NEAR(beeps[second], second + 0.51, 0.007);
            EXPECT_NEAR(flashes[second], beeps[second], 1.0 / 30);
        }
        // One mouse record was delivered, yet 11 * 30 = 330 are expected, as many as there are
        // pictures at 30 per second. Keys and marks count once for each delivery.
        const std::map<uint32_t, int> expected{
            {FourCC("mice"), kSeconds * 30}, {FourCC("keyb"), kSeconds}, {FourCC("mark"), 1}};
        EXPECT_EQ(CountRecords(recorder.File()), expected);
    }
}

void ExpectRecordingOfPatches(const fs::path& file, const char* codecName, const DesktopView& view = {}) {
    EXPECT_EQ(ProbeStream(file, "v:0", "codec_name"), codecName);
    ExpectPatches(DecodePictures(file).at(0), kWidth, kHeight, view);
}

TEST(RecordedFile, EveryWayToTheEncoderEndsInTheCroppedPicture) {
    const struct {
        const char* what;
        uint32_t codec;
        uint32_t fixedColour = 0;
        bool canPush = true;
        bool wasRunning = false;
    } cases[] = {
        {"software", FourCC("C264")},
        {"replaced by the filter", FourCC("N264")},
        {"reset after the push path", FourCC("VTHW")},
        {"behind a filter, which cannot push", FourCC("VT64"), FourCC("YV12"), false},
        {"converted after the direct pull path", FourCC("VT64"), FourCC("YUV2"), false},
        {"converted from the default colour", FourCC("HWEC")},
        {"converted, and not cropped twice", FourCC("HWEC"), FourCC("BGRA")},
        {"cropped by the converter alone", FourCC("C264"), FourCC("BGRA"), true, true},
        {"left in the default colour", FourCC("CVTB")},
        {"bitmaps need a converter after all", FourCC("CVTB"), FourCC("BGRA")},
        {"so does the other packed order", FourCC("CVTB"), FourCC("YUY2")},
        {"frame by frame", FourCC("FJPG")},
        {"frame by frame, behind a filter that insists on planes", FourCC("FJPG"), FourCC("YV12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto screen = MakeComponent<ScreenSource>();
        screen->fixedColour = c.fixedColour;
        screen->canPush = c.canPush;
        _CaptureStreamSetting setting = VideoSetting(c.codec, 0);
        // The edges are inclusive, so this crop is one pixel wider and higher than kWidth by
        // kHeight and has to be rounded to even.
        setting.crop = {kPatchSize, kPatchSize, kPatchSize + kWidth, kPatchSize + kHeight};
        // A source that already runs goes on showing its full size, so the encoder's size is set
        // by hand, and the recording must show the part that begins one patch in from the corner.
        // In the other cases the patches begin at the corner, hence the default view.
        if (c.wasRunning) {
            screen->Init();
            setting.encode.param.width = kWidth;
            setting.encode.param.height = kHeight;
        }
        FileRecorder recorder;
        ASSERT_EQ(recorder.Add(screen, setting), S_OK);
        ASSERT_TRUE(recorder.Record(0));
        ExpectRecordingOfPatches(recorder.File(), c.codec == FourCC("FJPG") ? "mjpeg" : "h264",
                                 c.wasRunning ? DesktopView{kPatchSize, kPatchSize} : DesktopView{});
    }
}

TEST(RecordedFile, ACamerasJpegsAreKeptWhateverTheCodec) {
    FileRecorder recorder;
    ASSERT_EQ(recorder.Add(StillSource(FourCC("MJPG"), RECORD_TYPE_WEBCAM), VideoSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(0));
    ExpectRecordingOfPatches(recorder.File(), "mjpeg");
}

TEST(RecordedFile, FrameByFrameJpegReadsOnlyWhatAPictureHas) {
    ManualClock clock;
    const auto source = StillSource(FourCC("BGRA"));
    // The header claims a hundred times the rows of the picture, so reading by it would run past
    // the end of the buffer. Neither this picture nor the YV12 one after it may give a packet:
    // four go in and two come out.
    auto cutShort = PatchFrame(FourCC("BGRA"), kWidth, kHeight, 1);
    cutShort.bmiHeader.biHeight *= 100;
    source->Queue(std::move(cutShort));
    source->Queue(PatchFrame(FourCC("YV12"), kWidth, kHeight, 2));
    source->Queue(PatchFrame(FourCC("BGRA"), 2 * kWidth, 2 * kHeight, 3));
    source->Queue(PatchFrame(FourCC("BGRA"), kWidth / 2, kHeight / 2, 4));

    const auto track = MakeComponent<ScriptedTrack>();
    const auto filter = MakeComponent<CVideoCaptureEncoder>(std::make_shared<Timeline>());
    const _CaptureStreamSetting setting = VideoSetting(FourCC("FJPG"), 25);
    filter->SetEncodeSetting(&setting.encode);
    filter->SetInputStream(source.Get());
    filter->SetOutputStream(track.Get());
    filter->SetCropRect({80, 40, 159, 119});
    ASSERT_EQ(filter->Init(), S_OK);
    // The crop reaches beyond the source's right edge, so the size set at Init is clipped to
    // kWidth - 80. The third picture is twice as large and holds the whole crop, 159 - 80 + 1 = 80
    // pixels each way.
    EXPECT_EQ(filter->Setting().param.width, kWidth - 80);
    filter->Start();
    clock.Run(200 * kMs);
    // Comes before Close, so that a thread still asleep on the manual clock can end.
    clock.LetSleepersGo();
    filter->Close();

    ASSERT_THAT(track->Times(), ElementsAre(0, 200));
    const TempFolder folder;
    const auto decode = [&](size_t index) {
        WriteBytes(folder / "a.jpg", track->Packets()[index].bytes);
        return DecodePictures(folder / "a.jpg").at(0);
    };
    ExpectPatches(decode(0), 80, 80, {80, 40});
    ExpectPatches(decode(1), kWidth / 2, kHeight / 2);  // The crop lies outside it.
}

TEST(RecordedFile, RawSoundGoesIntoAWaveFileSampleForSample) {
    const ManualClock clock;
    FileRecorder recorder(FourCC("WAV "));
    const auto source = SoundSource();
    const Sound tone = Sound::Tone(8000, 440, 0.5, 1);
    for (int block = 0; block < 25; ++block) {
        // 320 samples at 8000 Hz are 40 ms, so the 25 blocks join without a gap into the 8000
        // samples of the tone.
        source->QueueSound(std::span(tone.samples).subspan(block * 320, 320), ToTicks(clock.Now() + block * 40 * kMs));
    }
    ASSERT_EQ(recorder.Add(source, AudioSetting(FourCC("S16L"))), S_OK);
    ASSERT_TRUE(recorder.Record(0));
    EXPECT_EQ(DecodeSound(recorder.File()).samples, tone.samples);
}

}  // namespace
