/*
 * Tests the audio mixer from its public calls, with scripted inputs and a clock that moves only
 * when a test moves it. The first tests cover mixing, resampling, waiting for late inputs and the
 * timing of clicks; the later ones cover stopping, refused inputs, loops between mixers and calls
 * from several threads. The mixer works on its own thread, so tests poll for its output with Take
 * or WaitUntil instead of expecting it at once.
 */
#include <gmock/gmock.h>

#include <thread>

#include "ScreenCapture/CaptureAudioMixer/CCaptureAudioMixer.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/Sound.h"
#include "Tests/Support/Wait.h"

namespace {

using Samples = std::vector<int16_t>;
using testing::Each;
using testing::ElementsAre;

// A scripted stream that also offers the volume interface, so a test can see what the mixer passes
// on.
class Input : public scombase::Extends<ScriptedStream, IAudioVolumeSetting> {
public:
    using Extends::Extends;

    HRESULT SetVolume(float value) override { return Answer(&volume, value); }

    /// Queues the sound in frames of `block` samples a channel, stamped from `pts` on.
    void Play(const Sound& sound, size_t block, int64_t pts) {
        const Samples all = sound.Interleaved(info.channels);
        // `at` counts samples per channel, so offsets into the interleaved data are multiplied by
        // the channels: with blocks of 1023 in stereo, the second frame starts at value 2046. The
        // last frame may be shorter.
        for (size_t at = 0; at < sound.samples.size(); at += block) {
            const size_t count = std::min(block, sound.samples.size() - at);
            // The stamp is derived from the whole offset, not from the frame before, so rounding
            // errors do not add up.
            QueueSound(std::span(all).subspan(at * info.channels, count * info.channels),
                       pts + SamplesToTicks(at, info.sampleRate));
        }
    }

    // Atomic, since host threads may set it while others run.
    std::atomic<float> volume = 1;
};

/// An input that, as it goes, tells its mixer to stop, as a host's device that is lost might.
class StoppingInput final : public Input {
public:
    explicit StoppingInput(ICaptureStreamControl* mixer) : Input(AudioStreamInfo(1000, 1)), m_pMixer(mixer) {}
    ~StoppingInput() override { m_pMixer->Control(CAPTURESTREAM_CONTROL_STOP, nullptr); }

private:
    // A plain pointer, because the mixer holds this input and a counted reference back would keep
    // both alive for ever. The mixer must outlive the input.
    ICaptureStreamControl* const m_pMixer;
};

// A component that offers no stream interface, for the mixer to refuse.
class NoStream final : public scombase::Component<scombase::Unlisted<IUnknown>> {};

// Gives each test a fresh mixer. Members are destroyed in reverse order, so the clock, declared
// first, is still there while the mixer goes.
class Mixer : public testing::Test {
protected:
    static constexpr int64_t kNow = ToTicks(ManualClock::kStart);
    // Stamps from here on lie far behind the clock, so sound that a secondary lacks is already
    // overdue and not waited for.
    static constexpr int64_t kLongAgo = kNow - 100 * kTicksPerSecond;

    // Runs before the members are destroyed, so that a thread asleep on the clock can end when the
    // mixer waits for it.
    ~Mixer() override { m_clock.LetSleepersGo(); }

    ComPtr<Input> AddInput(int sampleRate, int channels, NLEScreenRecordingStreamType type = RECORD_TYPE_UNKNOWN) {
        auto input = MakeComponent<Input>(AudioStreamInfo(sampleRate, channels), type);
        // The mixer and the test both refer to the input, so the test can queue more sound while
        // the mixer runs.
        EXPECT_EQ(m_pMixer->AddInputStream(input->Identity()), S_OK);
        return input;
    }

    void Start() {
        ASSERT_EQ(m_pMixer->Init(), S_OK);
        ASSERT_EQ(m_pMixer->Start(), S_OK);
    }

    void Send(int code) { EXPECT_EQ(m_pMixer->Control(code, nullptr), S_OK); }

    /// Waits for at least `count` samples.
    Samples Take(size_t count) {
        Samples taken;
        // Whole frames are taken, so the result can be longer than `count`. On a timeout the test
        // is marked as failed, and what has arrived is returned.
        EXPECT_TRUE(WaitUntil([&] {
            if (const LockedFrame<ICaptureStreamEx> frame{*m_pMixer}) {
                taken.insert(taken.end(), SamplesOf(*frame).begin(), SamplesOf(*frame).end());
                // The stamps pile up over all calls within one test.
                m_stamps.push_back(frame->pts);
            }
            return taken.size() >= count;
        }));
        return taken;
    }

    bool HasFrame() { return static_cast<bool>(LockedFrame<ICaptureStreamEx>(*m_pMixer)); }

    ManualClock m_clock;
    ComPtr<CCaptureAudioMixer> m_pMixer = MakeComponent<CCaptureAudioMixer>();
    std::vector<int64_t> m_stamps;
    LogWatch m_log;
};

TEST_F(Mixer, MixesIntoWholePrimaryFramesAndKeepsTheRemainderForTheNext) {
    const auto primary = AddInput(44100, 2);
    const auto secondary = AddInput(44100, 2);
    // The primary's two frames set the output's frames and stamps. The secondary's 20040 values do
    // not match them: 20000 go into the first frame, and the 40 left over have to be kept for the
    // second.
    primary->QueueSound(Samples(20000, 100), 5);
    primary->QueueSound(Samples(100, 100), 7);
    secondary->QueueSound(Samples(40, 100), 5);
    secondary->QueueSound(Samples(20000, -100), 5);
    Start();

    Samples expected(20100, 100);
    std::fill_n(expected.begin(), 20040, 0);
    // 100 and 100 mix to 199, not to 200, while 100 and -100 cancel to 0. Values 20040 to 20099
    // have no partner and stay at 100.
    std::fill_n(expected.begin(), 40, 199);
    EXPECT_EQ(Take(20100), expected);
    EXPECT_THAT(m_stamps, ElementsAre(5, 7));
    // All formats are equal here, so no converter may be opened.
    EXPECT_FALSE(m_log.Has("Resample"));
}

TEST_F(Mixer, ConvertsEachSecondaryOnItsOwnWithoutABreak) {
    const auto primary = AddInput(48000, 2);
    // The primary is silent, so whatever is heard comes from the secondaries. They differ from it
    // and from each other in rate and block size, and the second of them starts one second later.
    primary->Play(Sound::Tone(48000, 0, 0, 2), 1764, kLongAgo);
    AddInput(44100, 2)->Play(Sound::Tone(44100, 440, 0.5, 0.9), 1023, kLongAgo);
    AddInput(16000, 1)->Play(Sound::Tone(16000, 1000, 0.5, 2), 333, kLongAgo + kTicksPerSecond);
    Start();

    // Two seconds at 48000 Hz in two channels.
    const auto mix = Sound::FirstChannel(48000, 2, Take(2 * 96000));
    EXPECT_NEAR(mix.Between(0, 0.9).LevelAt(440), 0.5, 0.01);
    // A converter that lost its state between blocks, or one shared by both inputs, would leave
    // breaks in the tone.
    EXPECT_LT(mix.Between(0.01, 0.89).LargestBreak(440), 0.001);
    EXPECT_GT(mix.Between(1, 2).LevelAt(1000), 0.3);
    EXPECT_LT(mix.Between(1.01, 2).LargestBreak(1000), 0.001);
    EXPECT_EQ(mix.Between(0.91, 0.995).Peak(), 0) << "the second begins at its own time";
    // One opening for the whole stream: the converter is kept from frame to frame.
    EXPECT_EQ(m_log.Count("[AudioCapture] Resample in channel:1 out channel:2 in samplerate:16000 out samplerate:48000 "
                          "resample open return:0"),
              1U);
}

TEST_F(Mixer, WaitsForASecondaryButNotForOneThatHasDied) {
    const auto primary = AddInput(1000, 1);
    const auto secondary = AddInput(1000, 1);
    // Two frames of 40 ms, the first stamped 80 ms before the clock's time.
    primary->Play({1000, Samples(80)}, 40, kNow - 80 * kTicksPerMillisecond);
    Start();
    // Repeated locks show that the mixer has come back to the empty secondary more than once. The
    // sound queued next must still make it into the first frame.
    ASSERT_TRUE(WaitUntil([&] { return secondary->locks > 2; }));
    secondary->QueueSound(Samples(40, 7), kNow - 80 * kTicksPerMillisecond);
    EXPECT_THAT(Take(40), Each(7));

    // The second frame has no partner. Once the clock is 200 ms further on, the mixer gives up
    // waiting and delivers it alone.
    m_clock.Advance(200 * kNanosecondsPerMillisecond);
    EXPECT_THAT(Take(40), Each(0));
    // This frame is stamped with the present time, and the clock does not move again. It can come
    // out only if the mixer no longer waits for the secondary it gave up on.
    primary->QueueSound(Samples(40, 3), ToTicks(m_clock.Now()));
    EXPECT_THAT(Take(40), Each(3)) << "with the clock standing still";
}

TEST_F(Mixer, GoesOnWithoutASecondaryThatCannotBeConverted) {
    AddInput(1000, 1)->QueueSound(Samples(40, 3), kNow);
    // A rate of 0 and no channels cannot be converted, so the primary has to come through
    // unchanged.
    AddInput(0, 0)->Queue(OwnedFrame::Audio(0, 0, 64));
    Start();
    EXPECT_THAT(Take(40), Each(3));
    EXPECT_TRUE(m_log.Has("resample open return:-22"));
}

TEST_F(Mixer, AClickIsHeardAtItsTimeAlsoInASecondRecording) {
    const TempFolder folder;
    Sound::Tone(22050, 1000, 0.5, 0.03).WriteWave(folder / "click.wav", 2);
    WriteText(folder / "text", "no sound");
    for (const char* noSound : {"missing.wav", "text"}) {
        // A file that fails to load leaves the mixer with no click sound, so CursorClick fails as
        // well.
        EXPECT_EQ(m_pMixer->AddClickVoiceFile(Wide(folder / noSound).c_str()), E_FAIL) << noSound;
        EXPECT_EQ(m_pMixer->CursorClick(), E_FAIL);
    }
    ASSERT_EQ(m_pMixer->AddClickVoiceFile(Wide(folder / "click.wav").c_str()), S_OK);
    AddInput(48000, 2);
    m_pMixer->Init();
    EXPECT_TRUE(m_log.Has("[MACCursor-Sound] Warn: Init Is Already Init OK")) << "the file was loaded as Init would";
    EXPECT_FALSE(m_log.Has("[MACCursor-Sound] Warn: LoadWave Is Already Load OK"));
    // Ends the first recording and lets its input go, hence the new input below. The click sound
    // has to survive this.
    Send(CAPTURESTREAM_CONTROL_STOP);

    // The primary starts 20 ms before the clock's time, which shifts all positions in the output
    // by 20 ms.
    AddInput(48000, 2)->Play(Sound::Tone(48000, 0, 0, 0.2), 1764, kNow - 20 * kTicksPerMillisecond);
    Start();
    m_clock.Run(70 * kNanosecondsPerMillisecond);
    // The click comes at 70 ms. The click source works in frames of 50 ms and plays a click from
    // the next frame on, here at 100 ms. Counted from the primary's start, that is 0.12 s.
    EXPECT_EQ(m_pMixer->CursorClick(), S_OK);
    m_clock.Run(130 * kNanosecondsPerMillisecond);
    EXPECT_THAT(Sound::FirstChannel(48000, 2, Take(2 * 9600)).Onsets(0.1),
                ElementsAre(testing::DoubleNear(0.12, 0.002)));
    // The second Init found the file loaded already and did not read it again.
    EXPECT_TRUE(m_log.Has("[MACCursor-Sound] Warn: LoadWave Is Already Load OK"));
    // A path of 1024 characters is refused.
    EXPECT_EQ(m_pMixer->AddClickVoiceFile(std::wstring(1024, L'a').c_str()), E_FAIL);
}

TEST_F(Mixer, ANormalStopDeliversAllThatWasCaptured) {
    const auto primary = AddInput(1000, 1);
    const auto secondary = AddInput(1000, 1);
    // The input produces its last sound only when it is told to stop, like a device that empties
    // its buffer. The mixer must therefore pass the stop on first and collect what is left
    // afterwards.
    primary->onControl = [&](int code, void*) {
        if (code == CAPTURESTREAM_CONTROL_STOP) primary->Play({1000, Samples(400, 5)}, 40, kNow);
    };
    Start();
    Send(CAPTURESTREAM_CONTROL_STOP_NOTICE);
    Send(CAPTURESTREAM_CONTROL_STOP);

    EXPECT_THAT(secondary->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_STOP_NOTICE, CAPTURESTREAM_CONTROL_STOP));
    // All ten frames arrive although the secondary is empty and the clock stands still: after a
    // stop nothing is waited for. They can still be taken after the stop has returned.
    EXPECT_EQ(Take(400), Samples(400, 5));
    EXPECT_FALSE(HasFrame());
    EXPECT_FALSE(Describe(*m_pMixer)) << "the inputs are gone";
}

TEST_F(Mixer, AStopEndsAmidOtherCallsThoughNoInputRunsDry) {
    for (const bool fast : {false, true}) {
        // Both inputs go on showing the same frame, so a stop that waited for them to run empty
        // would never end.
        for (int i = 0; i < 2; ++i) AddInput(1000, 1)->Show(OwnedFrame::Audio(1000, 1, 80));
        Start();
        MEDIA_FRAME* held = nullptr;
        // This frame stays locked across the stop, to check below that its samples can still be
        // read.
        ASSERT_TRUE(WaitUntil([&] { return m_pMixer->LockFrame(&held) == S_OK && held; }));
        // Calls the mixer until the stop has let its inputs go, which makes Describe fail. The
        // jthread is joined at the end of each round.
        std::jthread host([&] {
            while (Describe(*m_pMixer)) {
                m_pMixer->SetVolume(1);
                m_pMixer->CursorClick();
                HasFrame();
            }
        });
        if (fast) Send(CAPTURESTREAM_CONTROL_STOP_ABORT);
        Send(CAPTURESTREAM_CONTROL_STOP);

        EXPECT_THAT(SamplesOf(*held).back(), 0);
        m_pMixer->UnlockFrame(held);
        // After an abort no frame may be left over; after a normal stop some may be.
        EXPECT_FALSE(fast && HasFrame());
    }
}

TEST_F(Mixer, SpeaksForItsPrimaryAndRefusesWhatItCannotMix) {
    // With no input there is no primary to speak for, so each of these calls fails and logs its
    // own reason.
    EXPECT_FALSE(Describe(*m_pMixer));
    EXPECT_EQ(m_pMixer->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), E_FAIL);
    EXPECT_EQ(m_pMixer->SetVolume(0), E_FAIL);
    EXPECT_EQ(m_pMixer->AddInputStream(nullptr), E_FAIL);
    EXPECT_EQ(m_pMixer->AddInputStream(MakeComponent<NoStream>()->Identity()), E_FAIL);
    EXPECT_EQ(m_pMixer->AddInputStream(MakeComponent<ScriptedStream>(DataStreamInfo(0))->Identity()), E_FAIL);
    for (const char* text :
         {"GetStreamInfo m_nInputStreamCount <= 0", "GetProperty m_nInputStreamCount <= 0",
          "SetVolume m_nInputStreamCount <= 0", "AddInputStream pInputStream Is NULL",
          "AddInputStream pInputStream QueryInterface Failed", "AddInputStream pInputStream Is Not Audio"}) {
        EXPECT_TRUE(m_log.Has(std::string("[Capture-Audio-Mixer] Error: ") + text)) << text;
    }

    auto last = AddInput(48000, 2, RECORD_TYPE_SYSTEM_AUDIO);
    // A mixer is refused as its own input.
    EXPECT_EQ(m_pMixer->AddInputStream(m_pMixer->Identity()), E_FAIL);
    // Nine more make ten inputs, the most that the mixer takes; the next sound input is turned
    // away.
    for (int i = 1; i < 10; ++i) last = AddInput(44100, 1, RECORD_TYPE_MICROPHONE);
    EXPECT_EQ(m_pMixer->AddInputStream(last->Identity()), E_FAIL);
    EXPECT_EQ(m_pMixer->AddInputStream(MakeComponent<ScriptedStream>(DataStreamInfo(0))->Identity()), E_FAIL);
    EXPECT_EQ(m_log.Count("[Capture-Audio-Mixer] Error: AddInputStream Too Many Input Streams"), 1U);
    EXPECT_EQ(m_log.Count("[Capture-Audio-Mixer] Error: AddInputStream pInputStream Is Not Audio"), 2U)
        << "the type is asked before the count";

    ComPtr<IUnknown> output;
    ASSERT_EQ(m_pMixer->GetOutputStream(output.Put()), S_OK);
    // The output reports the format and the record type of the first input, not those of the nine
    // microphones added later.
    EXPECT_EQ(SoundFormatOf(*Query<ICaptureStreamEx>(output)), (SoundFormat{48000, 2}));
    EXPECT_EQ(RecordTypeOf(output.Get()), RECORD_TYPE_SYSTEM_AUDIO);
    EXPECT_EQ(m_pMixer->SetVolume(0), S_OK);
    // The volume reaches the secondaries too, checked here on the last one.
    EXPECT_EQ(last->volume, 0);
    m_pMixer->Init();
    m_pMixer->Init();
    // A repeated Init does not initialize the inputs again.
    EXPECT_EQ(last->inits, 1);
}

TEST_F(Mixer, RefusesAnInputThatWouldCloseALoop) {
    AddInput(1000, 1);
    const auto other = MakeComponent<CCaptureAudioMixer>();
    // The other mixer needs an input of its own, since without one it does not count as sound and
    // would be refused for that reason instead.
    ASSERT_EQ(other->AddInputStream(MakeComponent<Input>(AudioStreamInfo(1000, 1))->Identity()), S_OK);
    ComPtr<IUnknown> mine;
    ComPtr<IUnknown> theirs;
    ASSERT_EQ(m_pMixer->GetOutputStream(mine.Put()), S_OK);
    ASSERT_EQ(other->GetOutputStream(theirs.Put()), S_OK);

    EXPECT_EQ(m_pMixer->AddInputStream(theirs.Get()), S_OK);
    // The first mixer already draws from the other, so the reverse link would make each wait for
    // itself. The next line tries the shortest loop, a mixer fed by its own output.
    EXPECT_EQ(other->AddInputStream(mine.Get()), E_FAIL);
    EXPECT_EQ(m_pMixer->AddInputStream(mine.Get()), E_FAIL);
    EXPECT_EQ(m_log.Count("[Capture-Audio-Mixer] Error: AddInputStream Failed: the input would close a loop"), 2U);
    Start();
    EXPECT_EQ(other->Init(), S_OK);
}

TEST_F(Mixer, AStopRacingANewInputLeavesNoLoopUnseen) {
    // Many rounds, so that the stop meets the new input at different moments.
    constexpr int kRounds = 2000;
    const auto other = MakeComponent<CCaptureAudioMixer>();
    const auto otherInput = MakeComponent<Input>(AudioStreamInfo(1000, 1));
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(other->AddInputStream(otherInput->Identity()), S_OK);
        // The mixer may take the other before, during or after the stop, so the result of
        // AddInputStream is left open.
        RunTogether({[&] { m_pMixer->AddInputStream(other->Identity()); }, [&] { Send(CAPTURESTREAM_CONTROL_STOP); }});
        // Either the mixer holds the other, which then must not take it, or it has no input, and so is no sound.
        ASSERT_EQ(other->AddInputStream(m_pMixer->Identity()), E_FAIL) << "round " << round;
        // Both mixers are emptied, so that the next round starts without links.
        Send(CAPTURESTREAM_CONTROL_STOP);
        other->Control(CAPTURESTREAM_CONTROL_STOP, nullptr);
    }
}

TEST_F(Mixer, AnInputThatItLetsGoMayCallItBack) {
    // The test keeps no reference, so the stop destroys the input, whose destructor calls Control
    // on the same mixer. If the mixer let inputs go while holding its lock, that inner call could
    // wait for ever.
    ASSERT_EQ(m_pMixer->AddInputStream(MakeComponent<StoppingInput>(m_pMixer.Get())->Identity()), S_OK);
    std::atomic<bool> stopped = false;
    // The stop runs on a detached thread so that a hang shows as a timeout and does not block the
    // whole test run.
    std::thread([&, mixer = m_pMixer.Get()] {
        mixer->Control(CAPTURESTREAM_CONTROL_STOP, nullptr);  // It holds the input's last reference.
        stopped = true;
    }).detach();
    const bool isStopped = WaitUntil([&] { return stopped.load(); }, std::chrono::seconds(10));
    EXPECT_TRUE(isStopped) << "the stop waits for itself";
    if (!isStopped) std::ignore = m_pMixer.Detach();  // A mixer that waits for itself can never be let go.
}

TEST_F(Mixer, HostThreadsMeetingOnOneMixerBreakNothing) {
    constexpr int kCalls = 200;
    m_clock.LetSleepersGo();  // A stop waits for the click's paced thread, which sleeps on this clock.
    const TempFolder folder;
    Sound::Tone(22050, 1000, 0.5, 0.03).WriteWave(folder / "click.wav", 2);
    // Wraps a call into a job of 200 rounds. The inner lambda copies `call`, as the parameter is
    // gone by the time the job runs.
    const auto repeated = [&](std::function<void(int)> call) -> std::function<void()> {
        return [&, call] {
            for (int i = 0; i < kCalls; ++i) call(i);
        };
    };
    // Four threads add inputs, start and stop, take frames, and change settings, all on one mixer.
    // Results depend on how the calls interleave and are mostly ignored; Send alone insists on
    // success, since Control must work at any moment.
    RunTogether({
        repeated([&](int) { m_pMixer->AddInputStream(MakeComponent<Input>(AudioStreamInfo(48000, 2))->Identity()); }),
        repeated([&](int i) {
            m_pMixer->Init();
            m_pMixer->Start();
            // Stopping in one round of four lets inputs gather in between, so the limit on their
            // number may be met as well.
            if (i % 4 == 0) Send(CAPTURESTREAM_CONTROL_STOP);
        }),
        repeated([&](int) {
            MEDIA_FRAME* frame = nullptr;
            m_pMixer->LockFrame(&frame);
            // If no frame could be locked, this passes null, which the mixer has to accept.
            m_pMixer->UnlockFrame(frame);
            Describe(*m_pMixer);
        }),
        repeated([&](int i) {
            m_pMixer->SetVolume(0.5F);
            m_pMixer->CursorClick();
            if (i % 50 == 0) m_pMixer->AddClickVoiceFile(Wide(folder / "click.wav").c_str());
            Send(i % 2 == 0 ? CAPTURESTREAM_CONTROL_STOP_NOTICE : CAPTURESTREAM_CONTROL_STOP_ABORT);
        }),
    });
    // Inputs may have been added after the last stop in the threads, so one more is needed before
    // the check.
    Send(CAPTURESTREAM_CONTROL_STOP);
    EXPECT_FALSE(Describe(*m_pMixer)) << "a stop lets every input go";
}

}  // namespace
