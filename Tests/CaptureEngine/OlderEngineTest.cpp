/*
 * Runs whole recordings through CCaptureEngine with scripted screens and sounds, a clock moved by
 * hand and a plug-in that notes what reaches the container. A test usually calls Configure, adds
 * sound, starts the engine, moves the clock or waits for the streams to drain, and then compares
 * the File that Stop returns. Time stands still unless a test advances it, so the expected time
 * stamps are exact. Sleeping threads have to be let go before the engine is stopped or released.
 * After a stop, the engine needs Init before it can be configured again.
 */
#include <gmock/gmock.h>

#include "ScreenCapture/CaptureEngine/CCaptureAudioDummy.h"
#include "ScreenCapture/CaptureEngine/CCaptureEngine.h"
#include "Tests/CaptureEngine/RecordingPlugIn.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/Sound.h"
#include "Tests/Support/Wait.h"

namespace {

using Samples = std::vector<int16_t>;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

// This is 10,000 ticks, as a tick is 100 ns; a thirtieth of a second is 333,333 of them.
constexpr int64_t kMs = kTicksPerMillisecond;
// Luma of full white in video range, where black is 16. A BGRA pixel of 255s ends up as this.
constexpr int kWhite = 235;

/// A screen that notes the encode size that it is told.
class SizedScreen final : public scombase::Extends<ScriptedStream, ICaptureStreamSetting> {
public:
    using Extends::Extends;
    HRESULT SetEncodeParam(const EncodeParam* param) override {
        told = {param->video.width, param->video.height};
        return S_OK;
    }

    std::pair<int, int> told;
};

class OlderEngine : public testing::Test {
protected:
    static constexpr size_t kVideoThreads = 2;  ///< The converter's and the capture's.

    OlderEngine() {
        m_param.video = {.width = 32, .height = 16, .frameRate = 25};
        m_param.audio.fourcc = FourCC("AAC ");
    }
    // Runs before the members are destroyed, so that a test which left early through a failed
    // ASSERT does not leave the engine's threads asleep on a clock that nobody moves.
    ~OlderEngine() override { m_clock.LetSleepersGo(); }

    /// Black, with a white square in its last corner.
    static ComPtr<SizedScreen> Screen(int width = 64, int height = 32) {
        auto screen = MakeComponent<SizedScreen>(VideoStreamInfo(FourCC("BGRA"), width, height));
        auto picture = OwnedFrame::Bitmap(width, height);
        // The square is 12 by 12 pixels, and 48 bytes are one row of it at 4 bytes each. At 64 by
        // 32 the first row starts at pixel 20 * 64 + 52 = 1332, which is byte 5328.
        for (int y = height - 12; y < height; ++y) std::fill_n(picture.bits + (y * width + width - 12) * 4, 48, 255);
        screen->Show(std::move(picture));
        return screen;
    }

    void Configure(const ComPtr<ScriptedStream>& screen = Screen()) {
        EXPECT_EQ(m_pEngine->SetScreenCapturer(screen->Identity(), 0), S_OK);
        EXPECT_EQ(m_pEngine->SetEncodeParam(&m_param), S_OK);
        EXPECT_EQ(m_pEngine->SetOutputFile(L"lecture.mp4"), S_OK);
    }

    // The engine gets the stream at once, but the test may still fill it through the returned
    // pointer until Start.
    ComPtr<ScriptedStream> AddAudio(EAudioDeviceType type, int sampleRate = 1000, int channels = 1) {
        auto stream = MakeComponent<ScriptedStream>(AudioStreamInfo(sampleRate, channels, type));
        EXPECT_EQ(m_pEngine->SetAudioCapturer(stream->Identity()), S_OK);
        return stream;
    }

    int64_t Now() const { return ToTicks(m_clock.Now()); }
    void Run(int64_t ms, size_t sleepers = kVideoThreads) { m_clock.Run(ms * kNanosecondsPerMillisecond, sleepers); }

    // Letting the sleepers go comes first: the engine's threads could otherwise stay asleep while
    // Stop waits for them to end.
    RecordingPlugIn::File Stop() {
        m_clock.LetSleepersGo();
        EXPECT_EQ(m_pEngine->Stop(), S_OK);
        return m_plugIn.Written();
    }

    /// Starts, and stops once the streams have given all that they hold.
    RecordingPlugIn::File Record(const ComPtr<ScriptedStream>& audio) {
        // Waits in real time, not on the manual clock. Sound must be queued before this call, as
        // an empty stream may count as drained at once.
        EXPECT_EQ(m_pEngine->Start(), S_OK);
        EXPECT_TRUE(WaitUntil([&] { return audio->IsDrained(); }));
        return Stop();
    }

    ManualClock m_clock;
    RecordingPlugIn m_plugIn;
    EncodeParam m_param{};
    // Declared last and so destroyed first, while the clock and the plug-in that its threads use
    // still exist.
    ComPtr<CCaptureEngine> m_pEngine = MakeComponent<CCaptureEngine>();
};

// Hosts and support staff read these lines, misspellings and all.
TEST_F(OlderEngine, LogsEveryStepOfARecordingInOrder) {
    const LogWatch log;
    m_param.video.width = 0;  // So that the size is asked of the video chain.
    Configure();
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    Stop();

    const std::string text = log.Text();
    size_t at = 0;
    for (const char* step :
         {"[CaptureEngine] CCaptureEngine::SetScreenCapturer pVideoCaptureSource:0x",
          "[CaptureEngine] CCaptureEngine::Start", "[CaptureEngine] CCaptureEngine::Start Audio init",
          "[CaptureEngine] CVideoCapture::GetStreamInfo m_pVideoCaptureSource:0x",
          "[CaptureEngine] CVideoCapture::GetStreamInfo return:0x", "[ZR_EncMgr]FindEncoderInfo dlopen:",
          "[ZR_EncMgr]FindEncoderInfo dlopen result:0x", "[CaptureEngine] CCaptureEngine::Start FindFileFormat",
          "[ZR_EncMgr]FindFileFormat LoadLibrary:", "[ZR_EncMgr]FindFileFormat hModule:0x",
          "[CaptureEngine] CCaptureEngine::Start fnCreateFile",
          "[CaptureEngine] CCaptureEngine::Start VideoCapture Start", "[CaptureEngine] CCaptureEngine::Start End",
          "[CaptureEngine] CCaptureEngine::Stop", "[CaptureEngine] CCaptureEngine::Stop Destroy CurserAction",
          "[CaptureEngine] CCaptureEngine::Stop Destroy VideoSource", "[CaptureEngine] CCaptureEngine::Stop End"}) {
        // Each search begins at the previous hit, so a step that was logged only before it is not
        // found and the test fails.
        at = text.find(step, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << step << "\n" << text;
    }
}

TEST_F(OlderEngine, EveryPartSaysSoWhenTheClockIsMissing) {
    const auto screen = Screen();
    const auto cursor = MakeComponent<CCursorSource>();
    cursor->SetInputStream(screen.Get());
    CVideoCapture video;
    video.SetEncodeParam(m_param);

    // Takes the clock away for the rest of the scope. The cursor and the video part were built
    // before it, so it is their Init that has to notice.
    const MissingClock noClock;
    const LogWatch log;
    EXPECT_EQ(cursor->Init(), E_FAIL);
    EXPECT_FALSE(video.Init());
    EXPECT_EQ(MakeComponent<CCaptureAudioDummy>(44100, 2)->Init(), E_FAIL);
    for (const char* tag : {"[Cursor-Source]", "[Video-Capture]", "[CCaptureAudioDummy]"}) {
        EXPECT_TRUE(log.Has(std::string(tag) + " Error: Init Failed g_IsInitBaseOk Is FALSE")) << tag;
    }
    EXPECT_EQ(screen->inits, 0) << "the filter does not pass the call on";
}

TEST_F(OlderEngine, StampsPicturesWithTheirDeadlinesUnlessMuchTooLate) {
    m_param.video.frameRate = 0;  // Stands for 30.
    Configure();
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    for (const int64_t extraMs : {5, 15, 0}) {  // 5 ms late, then 20 ms, then on the new schedule.
        // Both threads must be asleep before time moves, or a thread could work out its next
        // deadline from the time already advanced.
        m_clock.WaitForSleepers(kVideoThreads);
        // The wake-ups come at 38.3, 86.7 and 120 ms, for deadlines at 33.3 and 66.7 ms at first.
        // Being 5 ms late keeps the deadline as the stamp; being 20 ms late stamps the actual time
        // and restarts the schedule there, so the third falls due at 86.7 + 33.3 = 120 ms.
        m_clock.Advance(33'333'333 + extraMs * kNanosecondsPerMillisecond);
    }
    m_clock.WaitForSleepers(kVideoThreads);

    const auto file = Stop();
    EXPECT_THAT(file.videoTimes, ElementsAre(0, 333'333, 666'666 + 20 * kMs, 999'999 + 20 * kMs))
        << "the last two come from draining the encoder";
    // The plug-in's encoder marks every second picture as a key frame, beginning with the first.
    EXPECT_THAT(file.videoFlags, ElementsAre(kKeyFrame, 0, kKeyFrame, 0));
    EXPECT_THAT(file.calls, ElementsAre("pps sps", "pps sps", "close"));
    EXPECT_EQ(file.param.noAudio, 1);
}

TEST_F(OlderEngine, GivesTheContainerAnEvenSizeAndItsOwnCodes) {
    // An odd size is rounded down to even, 33 by 17 giving 32 by 16. A size of zero takes the
    // screen's 65 by 31, hence 64 by 30, and not that of the crop.
    const struct { int width, height, recordedWidth, recordedHeight; } cases[] = {{33, 17, 32, 16}, {0, 0, 64, 30}};
    for (const auto& c : cases) {
        // The second pass follows a Stop, after which the engine refuses a new screen until Init.
        m_pEngine->Init();
        m_param.video = {.fourcc = FourCC("MJPG"), .width = c.width, .height = c.height};
        m_param.fileFormat = FourCC("FLV ");
        m_param.hostWord = 7;
        const auto screen = Screen(65, 31);
        Configure(screen);
        // Columns 55 to 63 and rows 21 to 29 lie wholly inside the white square, which starts at
        // column 53 and row 19. The middle of the uncropped screen is black, so a crop that was
        // ignored would show in the luma.
        m_pEngine->SetCropRect({55, 21, 64, 30});
        ASSERT_EQ(m_pEngine->Start(), S_OK);

        const auto file = Stop();
        EXPECT_EQ(file.path, L"lecture.mp4");
        EXPECT_EQ(std::pair(file.param.video.width, file.param.video.height),
                  std::pair(c.recordedWidth, c.recordedHeight));
        EXPECT_EQ(std::tuple(file.param.fileFormat, file.param.video.fourcc, file.param.hostWord),
                  std::tuple(FourCC("CMP4"), FourCC("VTYV"), 7));
        EXPECT_THAT(file.lumas, ElementsAre(kWhite)) << "one picture of the crop, though stopped at once";
        EXPECT_EQ(screen->told, std::pair(c.width, c.height)) << "the screen is told the host's own size";
    }
}

TEST_F(OlderEngine, MixesTheMicrophoneInAndStampsSoundFromTheFirstPicture) {
    Configure();
    const auto system = AddAudio(AUDIO_DEVICE_OUTPUT);
    const auto microphone = AddAudio(AUDIO_DEVICE_INPUT);
    const auto neither = AddAudio(static_cast<EAudioDeviceType>(2));
    // At 1000 Hz mono one sample lasts 1 ms, so these are five blocks of 40 ms from -70 to 130 ms,
    // and the microphone's 200 samples cover the same span. The first picture is at 0. The block
    // at -30 starts before it and is dropped whole, although it reaches to 10 ms; three blocks of
    // 40 make the 120 samples expected.
    for (const int ms : {-70, -30, 10, 50, 90}) system->QueueSound(Samples(40, 100), Now() + ms * kMs);
    microphone->QueueSound(Samples(200, 200), Now() - 70 * kMs);

    const auto file = Record(system);
    EXPECT_THAT(file.audioTimes, ElementsAre(10 * kMs, 50 * kMs, 90 * kMs));
    EXPECT_EQ(file.samples, Samples(120, 299));
    EXPECT_THAT(file.calls, ElementsAre("pps sps", "vos", "pps sps", "vos", "close"));
    EXPECT_EQ(std::pair(file.param.audio.sampleRate, file.param.audio.channels), std::pair(1000, 1));
    EXPECT_THAT(microphone->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_STOP));
    EXPECT_EQ(neither->starts, 0);
}

TEST_F(OlderEngine, ConvertsTheMicrophoneWithoutABreak) {
    Configure();
    const auto system = AddAudio(AUDIO_DEVICE_OUTPUT, 44100, 2);
    const auto microphone = AddAudio(AUDIO_DEVICE_INPUT, 48000, 2);
    const Samples tone = Sound::Tone(48000, 440, 0.5, 0.64).Interleaved(2);
    for (int i = 0; i < 30; ++i) {
        // A block is 1024 stereo pairs, or 21.3 ms, against 40 ms for the system's. The edges of
        // the two rarely meet, so the converter has to carry its state from one block to the next.
        microphone->QueueSound(std::span(tone).subspan(i * 2048, 2048), Now() + SamplesToTicks(i * 1024, 48000));
        // Silence, so that only the microphone is heard. It lasts 15 * 40 = 600 ms, less than the
        // tone's 640 ms, so the microphone does not run out first.
        if (i < 15) system->QueueSound(Samples(2 * 1764), Now() + i * 40 * kMs);
    }

    const auto heard = Sound::FirstChannel(44100, 2, Record(system).samples);
    EXPECT_NEAR(heard.LevelAt(440), 0.5, 0.01);
    EXPECT_LT(heard.Between(0.01, 0.6).LargestBreak(440), 0.001);
}

TEST_F(OlderEngine, AClickSoundAloneGetsASilentTrack) {
    const TempFolder folder;
    Sound::Tone(8000, 1000, 0.5, 0.06).WriteWave(folder / "click.wav", 2);
    Configure();
    ASSERT_EQ(m_pEngine->AddClickVoiceFile(Wide(folder / "click.wav").c_str()), S_OK);
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    // The silent source's thread sleeps on the clock too, hence one sleeper more than for video.
    Run(100, kVideoThreads + 1);
    // The encoder holds two frames back, so a first written frame proves that three of 50 ms were
    // taken, those at 0, 50 and 100 ms. The click then has to land in the next one, at 150 ms.
    ASSERT_TRUE(WaitUntil([&] { return !m_plugIn.Written().audioTimes.empty(); }));
    m_pEngine->CursorClick(0, 0);
    Run(150, kVideoThreads + 1);

    const auto heard = Sound::FirstChannel(44100, 2, Stop().samples);
    // After 250 ms there are six frames, at 0, 50 and so on to 250 ms, and each is 50 ms long.
    EXPECT_EQ(heard.Seconds(), 0.3);
    EXPECT_THAT(heard.Onsets(0.1), ElementsAre(testing::DoubleNear(0.15, 0.001)));
    // The click lasts 60 ms, from 150 to 210 ms, and so crosses the frame edge at 200 ms. Its last
    // 2 ms are heard only if the rest is carried over.
    EXPECT_GT(heard.Between(0.208, 0.21).Peak(), 0.3) << "the sound is whole";
}

TEST_F(OlderEngine, AnInlineRecordingLeavesNothingBehindForTheNext) {
    for (const bool isInline : {true, false}) {
        m_plugIn.SetInline(isInline);
        m_pEngine->Init();
        Configure();
        // The first has the system's sound; the second only a microphone, and so needs the silent source.
        const auto audio = AddAudio(isInline ? AUDIO_DEVICE_OUTPUT : AUDIO_DEVICE_INPUT, 2000);
        audio->QueueSound(Samples(100, 9), Now());

        const auto file = Record(audio);
        EXPECT_THAT(file.videoTimes, ElementsAre(0));
        // The silent source may add more sound after the first 100 samples. The minimum keeps the
        // range inside the vector when fewer were written, and the comparison then fails.
        EXPECT_EQ(Samples(file.samples.begin(), file.samples.begin() + std::min<size_t>(file.samples.size(), 100)),
                  Samples(100, 9));
        // Inline, the one picture arrives as planes and the one sound block without a size list,
        // which makes two.
        EXPECT_EQ(file.rawFrames, isInline ? 2 : 0);
        EXPECT_EQ(file.param.audio.sampleRate, 2000);
    }
}

TEST_F(OlderEngine, RecordsOnWithoutSoundThatCannotStart) {
    Configure();
    AddAudio(AUDIO_DEVICE_OUTPUT)->startResult = E_FAIL;
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    const auto file = Stop();
    EXPECT_EQ(file.param.noAudio, 1);
    EXPECT_THAT(file.videoTimes, ElementsAre(0));
}

TEST_F(OlderEngine, WaitsForAScreenWithoutPicturesAndKeepsItsQueueFree) {
    const auto screen = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("BGRA"), 32, 16));
    CVideoCapture capture;
    m_param.video.fourcc = FourCC("VTYV");
    capture.SetCaptureStream(ComPtr(screen->Older()));
    capture.SetEncodeParam(m_param);
    ASSERT_TRUE(capture.Init() && capture.Start());
    // The clock is not moved, so these are over forty tries that found no picture. If each kept a
    // place in the queue, the picture shown next could find none.
    ASSERT_TRUE(WaitUntil([&] { return screen->locks > 40; }));

    // Both the format and the size differ from what the stream announced.
    screen->Show(OwnedFrame::Yuv420(20, 10));
    m_clock.WaitForSleepers();
    m_clock.LetSleepersGo();
    capture.Stop();
    EXPECT_TRUE(capture.GetFrame());
}

TEST_F(OlderEngine, ReportsWhatFailsAndCanStartAgain) {
    EXPECT_EQ(m_pEngine->Start(), E_FAIL) << "no screen";
    const auto screen = Screen();
    m_param.audio.fourcc = FourCC("else");
    Configure(screen);
    EXPECT_EQ(m_pEngine->Start(), E_FAIL) << "no container for the codec";

    // Clears the codec that was refused above, so that the next failure can only come from the
    // size.
    m_param.audio.fourcc = 0;
    m_param.video.width = 1 << 20;
    Configure(screen);
    EXPECT_EQ(m_pEngine->Start(), E_FAIL) << "absurd size";

    m_param.video.width = 32;
    Configure(screen);
    m_plugIn.canCreate = false;
    // The path that is too long also clears the one set before. The plug-in notes the path even
    // when it refuses to create the file, which is how the empty one can be seen.
    EXPECT_EQ(m_pEngine->SetOutputFile(std::wstring(1024, L'a').c_str()), E_FAIL);
    EXPECT_EQ(m_pEngine->Start(), E_FAIL);
    EXPECT_EQ(m_plugIn.Written().path, L"") << "neither cut nor the earlier one";
    EXPECT_THAT(m_plugIn.Written().calls, IsEmpty());

    m_plugIn.canCreate = true;
    // The screen fails only after the file has been created, so Start has to close that file
    // itself.
    screen->startResult = E_FAIL;
    EXPECT_EQ(m_pEngine->Start(), E_FAIL);
    EXPECT_EQ(m_plugIn.Written().calls.back(), "close");

    screen->startResult = S_OK;
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    EXPECT_EQ(m_pEngine->Start(), E_FAIL);
    EXPECT_EQ(m_pEngine->SetScreenCapturer(screen->Identity(), 0), E_FAIL);
    // A failing close is the only thing wrong with this recording, and Stop has to report it.
    m_plugIn.closeResult = -1;
    m_clock.LetSleepersGo();
    EXPECT_EQ(m_pEngine->Stop(), E_FAIL);
}

TEST_F(OlderEngine, RefusesOrIgnoresCallsBetweenStopAndInit) {
    // Stopping an engine that was not started writes nothing, but still puts it in the state where
    // the calls below are refused.
    EXPECT_THAT(Stop().calls, IsEmpty());
    const auto screen = Screen();
    const HRESULT refused[] = {m_pEngine->Start(),
                               m_pEngine->SetScreenCapturer(screen->Identity(), 1),
                               m_pEngine->SetAudioCapturer(screen->Identity()),
                               m_pEngine->AddClickAnimationItem(nullptr, 1),
                               m_pEngine->AddClickVoiceFile(L"click.wav"),
                               m_pEngine->CursorClick(1, 1)};
    EXPECT_THAT(refused, Each(E_FAIL));
    const HRESULT ignored[] = {m_pEngine->SetEncodeParam(&m_param), m_pEngine->SetCropRect({}), m_pEngine->Stop()};
    EXPECT_THAT(ignored, Each(S_OK));
}

TEST_F(OlderEngine, ClosesItsFileWhenReleasedThoughTheSoundNeverRunsDry) {
    Configure();
    const auto system = AddAudio(AUDIO_DEVICE_OUTPUT);
    // A shown frame stays available, unlike queued sound, so the engine cannot wait for this
    // stream to drain.
    system->Show(OwnedFrame::Audio(1000, 1, 80));
    ASSERT_EQ(m_pEngine->Start(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return system->locks > 0; }));
    m_clock.LetSleepersGo();
    // Drops the engine without a Stop, so the release itself has to end the threads, drain the
    // encoder and close the file.
    m_pEngine.Reset();
    EXPECT_EQ(m_plugIn.Written().calls.back(), "close");
    EXPECT_THAT(m_plugIn.Written().videoTimes, ElementsAre(0));
}

}  // namespace
