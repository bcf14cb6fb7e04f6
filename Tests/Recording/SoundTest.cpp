// From the list of devices to a finished file, on a real sound server.

#include <gmock/gmock.h>

#include <future>
#include <map>

#include "Common/Media/StreamQueries.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Probe.h"
#include "Tests/Support/Recorder.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/Wait.h"

namespace {

// Names as the manager lists them; Entry looks devices up by these.
constexpr auto kSystemAudio = L"System Audio Recorder";
constexpr auto kMicrophone = L"Microphone";
// Each source plays a frequency of its own, so the level at a frequency tells which source a track
// was taken from.
constexpr double kOnSpeakers = 440;
constexpr double kInRoom = 1000;
constexpr double kLevel = 0.2;

/// A level meter, and the last level that it reported.
class Meter {
public:
    Meter(ICaptureMgrEx& manager, const _CaptureDeviceInfo& device) {
        // Captures nothing and finds its Meter through the user pointer. That pointer is the
        // object's address, so a Meter has to stay where it was built while it runs.
        const auto store = [](void* user, int /*message*/, int level, int /*unused*/) {
            return static_cast<Meter*>(user)->m_level = level;
        };
        EXPECT_EQ(manager.GetAudioDeviceVolume(&device, m_pMeter.Put()), S_OK);
        // Success is 1 here, not S_OK as for the calls around it.
        EXPECT_EQ(m_pMeter->Init(0, store, this), 1);
        EXPECT_EQ(m_pMeter->Start(), S_OK);
    }

    [[nodiscard]] bool Reaches(int level) const {
        return WaitUntil([&] { return std::abs(m_level - level) <= 1; });
    }

private:
    // Starts far from the readings the tests wait for, so waiting for 0 cannot succeed before a
    // first report. Being declared before the meter, it is destroyed after it, so a late callback
    // still has somewhere to write.
    std::atomic<int> m_level = -100;
    ComPtr<ICaptureAudioVolume> m_pMeter;
};

// A test starts tones on the sound server, finds a device with Entry, turns it into a stream with
// Stream and records that. The decoded file is then judged by the level at each tone's frequency.
class SoundRecording : public testing::Test {
protected:
    // Refreshes the list on each call, so devices that came or went since the last one are
    // noticed. The walk ends at the first index that does not give S_OK, and a name not found by
    // then throws, which googletest reports as a failure.
    _CaptureDeviceInfo Entry(std::wstring_view name) {
        manager->RefreshDevices();
        _CaptureDeviceInfo entry{};
        for (int i = 0; manager->GetDevice(i, &entry) == S_OK; ++i) {
            if (entry.name == name) return entry;
        }
        throw std::runtime_error("the device is not listed");
    }

    // Turns the exception into an answer, so that a wait can poll for a device.
    bool IsListed(std::wstring_view name) {
        try {
            Entry(name);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    ComPtr<IUnknown> Stream(const _CaptureDeviceInfo& entry) {
        ComPtr<IUnknown> stream;
        EXPECT_EQ(manager->CreateCaptureStream(&entry, stream.Put()), S_OK);
        return stream;
    }

    // The caller has to keep the result, because destroying it ends the tone.
    std::unique_ptr<Process> Play(const std::string& sink, int sampleRate, double frequency, double level = kLevel) {
        return server.Play(Sound::Tone(sampleRate, frequency, level, 1), sink, 120);
    }

    /// Returns when both tones can be heard.
    void PlayBothTones() {
        players[0] = Play(SoundServer::kSpeakers, 48000, kOnSpeakers);
        players[1] = Play(SoundServer::kRoom, 44100, kInRoom);
        // The same level reads 49 on the system's sound and 100 on the microphone. Waiting for
        // both readings keeps the silence before the players start out of the recordings.
        ASSERT_TRUE(Meter(*manager, Entry(kSystemAudio)).Reaches(49));
        ASSERT_TRUE(Meter(*manager, Entry(kMicrophone)).Reaches(100));
    }

    // Declared first, so the server is there before the manager is created and goes only after the
    // manager and players are gone.
    SoundServer server;
    LogWatch log;
    std::unique_ptr<Process> players[2];
    ComPtr<ICaptureMgrEx> manager =
        Query<ICaptureMgrEx>(ComPtr<IUnknown>::Adopt(CCaptureMgrEx_CreateInstance(nullptr, nullptr)));
};

// Both streams are used for two takes, each with a new recorder, so a stream must be able to start
// again after a stop.
TEST_F(SoundRecording, SpeakersAndMicrophoneEachGetTheirToneUnbrokenTimeAfterTime) {
    PlayBothTones();
    const auto speakers = Stream(Entry(kSystemAudio));
    const auto microphone = Stream(Entry(kMicrophone));
    for (int take = 0; take < 2; ++take) {
        Recorder recorder;
        ASSERT_EQ(recorder.Add(speakers, AudioSetting()), S_OK);
        ASSERT_EQ(recorder.Add(microphone, AudioSetting()), S_OK);
        ASSERT_TRUE(recorder.Record(1500));
        EXPECT_EQ(DecodeErrors(recorder.File()), "");

        // Tracks follow the order of the Add calls, so a:0 is the speakers and a:1 the microphone.
        // Each must keep its device's own sample rate.
        for (const auto& [track, rate, own, other] :
             {std::tuple{"a:0", 48000, kOnSpeakers, kInRoom}, {"a:1", 44100, kInRoom, kOnSpeakers}}) {
            SCOPED_TRACE(track);
            const Sound all = DecodeSound(recorder.File(), track);
            // The ends are cut off so that starting and stopping do not count as breaks or lower
            // the level.
            const Sound sound = all.Between(0.3, all.Seconds() - 0.1);
            EXPECT_EQ(sound.sampleRate, rate);
            EXPECT_NEAR(sound.LevelAt(own), kLevel, 0.01);
            // At most a two-hundredth of the tone's level may leak in from the other source.
            EXPECT_LT(sound.LevelAt(other), 0.001);
            EXPECT_LT(sound.LargestBreak(own), 0.004);
        }
    }
}

TEST_F(SoundRecording, TheMixHasBothRatesAndTheSoundOfAClick) {
    constexpr double kClick = 3000;
    PlayBothTones();
    Recorder recorder;
    // The click comes at a third rate, so the mixer has to bring 22050, 44100 and 48000 together
    // into one track.
    Sound::Tone(22050, kClick, kLevel, 0.3).WriteWave(recorder.Beside("click.wav"));
    const auto mixer =
        Query<ICaptureAudioMixer>(ComPtr<IUnknown>::Adopt(CCaptureAudioMixer_CreateInstance(nullptr, nullptr)));
    ASSERT_EQ(mixer->AddClickVoiceFile(Wide(recorder.Beside("click.wav")).c_str()), S_OK);
    ASSERT_EQ(mixer->AddInputStream(Stream(Entry(kSystemAudio)).Get()), S_OK);
    ASSERT_EQ(mixer->AddInputStream(Stream(Entry(kMicrophone)).Get()), S_OK);
    ComPtr<IUnknown> mix;
    ASSERT_EQ(mixer->GetOutputStream(mix.Put()), S_OK);

    ASSERT_EQ(recorder.Add(mix, AudioSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(600));
    ASSERT_EQ(mixer->CursorClick(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(recorder.RecordTimes().back() + 1500));
    ASSERT_EQ(recorder->Stop(), S_OK);

    const Sound sound = DecodeSound(recorder.File());
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_NEAR(sound.LevelAt(kOnSpeakers), kLevel, 0.03);
    EXPECT_NEAR(sound.LevelAt(kInRoom), kLevel, 0.03);
    std::vector<double> clickAt;
    // Looks at 20 windows a second, each 0.05 s long. The last one is left out to stay inside the
    // sound: 2.1 s gives 41 windows, the last from 2.0 to 2.05.
    for (int window = 0; window < sound.Seconds() * 20 - 1; ++window) {
        const double time = window / 20.0;
        if (sound.Between(time, time + 0.05).LevelAt(kClick) > kLevel / 2) clickAt.push_back(time);
    }
    // A click of 0.3 s fills six windows of 0.05 s, give or take one for where it falls between
    // them.
    ASSERT_NEAR(clickAt.size(), 6, 1);
    // The click was asked for once 600 ms were recorded, so it must not turn up near the start.
    EXPECT_GT(clickAt.front(), 0.5);
}

TEST_F(SoundRecording, TheMeterFollowsTheLevel) {
    const Meter meter(*manager, Entry(kSystemAudio));
    // One meter runs through all three levels. Each player ends with its pass, so the tones do not
    // add up, and the closing 0.0 checks that the reading falls back.
    for (const auto& [level, reading] : {std::pair{0.1, 24}, {0.3, 74}, {0.0, 0}}) {
        const auto player = Play(SoundServer::kSpeakers, 48000, kOnSpeakers, level);
        EXPECT_TRUE(meter.Reaches(reading)) << level;
    }
}

// The callback drops the host's reference to the meter that is calling it, so the meter has to
// survive until the callback has returned.
TEST_F(SoundRecording, AMetersCallbackMayStopAndReleaseIt) {
    struct Host {
        ComPtr<ICaptureAudioVolume> meter;
        std::atomic<bool> isStarted = false;
        std::atomic<bool> isDone = false;
    } host;
    const auto end = [](void* user, int, int, int) {
        Host& self = *static_cast<Host*>(user);
        // A callback can come before Start has returned. Releasing the meter then would take it
        // away from under the call that the test is still in.
        if (!self.isStarted) return 0;
        self.meter->Stop();
        self.meter.Reset();
        // Set last, because the test may go on as soon as it sees this, and the callback no longer
        // touches the host afterwards.
        self.isDone = true;
        return 0;
    };
    const auto entry = Entry(kMicrophone);
    ASSERT_EQ(manager->GetAudioDeviceVolume(&entry, host.meter.Put()), S_OK);
    ASSERT_EQ(host.meter->Init(0, end, &host), 1);
    ASSERT_EQ(host.meter->Start(), S_OK);
    host.isStarted = true;
    EXPECT_TRUE(WaitUntil([&] { return host.isDone.load(); }));
    // The meter counts as gone only when the sound server no longer lists its client.
    EXPECT_TRUE(WaitUntil([&] {
        return server.Control({"list", "short", "clients"}).find("Sound") == std::string::npos;
    }));
}

TEST_F(SoundRecording, ALoopbackDeviceIsRecordedAndHeardUntilTheManagerGoes) {
    server.AddLoopback();
    // The list prefers the system-audio driver's device, so a host that wants this one asks for it by name.
    const Meter onSpeakers(*manager, Entry(kSystemAudio));
    const auto stream = Stream({CAPTURE_DEVICE_SYSTEM_AUDIO, L"Speaker Audio Recorder", L"Speaker Audio Recorder"});
    // Creating the stream is enough to make the loopback device the default output; nothing has
    // been recorded yet.
    EXPECT_EQ(server.Control({"get-default-sink"}), SoundServer::kLoopback);

    const auto player = Play(SoundServer::kLoopback, 44100, kOnSpeakers);
    // The tone goes to the loopback device, so a reading on the speakers means that it is being
    // passed on to them.
    EXPECT_TRUE(onSpeakers.Reaches(49));
    Recorder recorder;
    ASSERT_EQ(recorder.Add(stream, AudioSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(600));
    EXPECT_NEAR(DecodeSound(recorder.File()).LevelAt(kOnSpeakers), kLevel, 0.01);

    server.Control({"set-sink-volume", SoundServer::kLoopback, "25%"});
    const auto volumeOf = [&](const char* sink) { return server.Control({"get-sink-volume", sink}); };
    EXPECT_TRUE(WaitUntil([&] { return volumeOf(SoundServer::kSpeakers) == volumeOf(SoundServer::kLoopback); }));
    // The leading space keeps 125% from matching.
    EXPECT_THAT(volumeOf(SoundServer::kSpeakers), testing::HasSubstr(" 25%"));

    // The stream is still held here, so it is the manager's end that must give the default output
    // back.
    manager.Reset();
    EXPECT_EQ(server.Control({"get-default-sink"}), SoundServer::kSpeakers);
}

TEST_F(SoundRecording, ALoopbackDeviceLeftAsTheDefaultGivesWayToTheRealOutputForTheSystemsSound) {
    // As a crash during a recording through the loopback device leaves it, or as the user set it.
    server.AddLoopback();
    server.Control({"set-default-sink", SoundServer::kLoopback});
    const auto player = server.Play(Sound::Tone(48000, kOnSpeakers, kLevel, 1), "", 120);
    const auto stream = Stream(Entry(kSystemAudio));
    Recorder recorder;
    ASSERT_EQ(recorder.Add(stream, AudioSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(1500));

    const Sound sound = DecodeSound(recorder.File());
    EXPECT_NEAR(sound.Between(0.3, sound.Seconds() - 0.1).LevelAt(kOnSpeakers), kLevel, 0.01);
    // Besides being recorded, the tone must still reach the speakers at full level.
    EXPECT_NEAR(server.Listen(SoundServer::kSpeakers, 0.5).LevelAt(kOnSpeakers), kLevel, 0.01) << "heard";
    EXPECT_EQ(server.Control({"get-default-sink"}), SoundServer::kSpeakers);
}

// The slider of the loopback device is carried over to the speakers, so its effect could be
// applied in both places. Levels measured straight on the speakers serve as the reference for a
// single reduction.
TEST_F(SoundRecording, ThroughALoopbackDeviceTheSoundIsTurnedDownByItsVolumeOnce) {
    const char* const volumes[] = {"100%", "50%", "30%"};
    // What the slider gives the tone when it is played straight to the speakers.
    std::vector<double> straight;
    for (const char* volume : volumes) {
        server.Control({"set-sink-volume", SoundServer::kSpeakers, volume});
        const auto player = Play(SoundServer::kSpeakers, 48000, kOnSpeakers);
        straight.push_back(server.Listen(SoundServer::kSpeakers, 1).LevelAt(kOnSpeakers));
    }
    // Back to full, so that any later reduction comes from the loopback device's slider.
    server.Control({"set-sink-volume", SoundServer::kSpeakers, "100%"});

    server.AddLoopback();
    // The entry below is written by hand and does not come from Entry, so the new device has to be
    // brought into the manager's list here.
    manager->RefreshDevices();
    const auto stream = Stream({CAPTURE_DEVICE_SYSTEM_AUDIO, L"Speaker Audio Recorder", L"Speaker Audio Recorder"});
    const auto player = Play(SoundServer::kLoopback, 44100, kOnSpeakers);
    ASSERT_TRUE(WaitUntil([&] { return server.Listen(SoundServer::kSpeakers, 0.2).LevelAt(kOnSpeakers) > 0; }));
    const auto volumeOf = [&](const char* sink) { return server.Control({"get-sink-volume", sink}); };
    // Equal levels give 0 dB and half the level about -6 dB. A reduction applied twice would be
    // off by as many dB as the slider takes away once.
    const auto decibels = [](double level, double reference) { return 20 * std::log10(level / reference); };
    for (size_t i = 0; i < std::size(volumes); ++i) {
        SCOPED_TRACE(volumes[i]);
        server.Control({"set-sink-volume", SoundServer::kLoopback, volumes[i]});
        // Measuring has to wait until the speakers have taken over the new volume, or it would
        // still hear the previous one.
        ASSERT_TRUE(WaitUntil([&] { return volumeOf(SoundServer::kSpeakers) == volumeOf(SoundServer::kLoopback); }));
        EXPECT_NEAR(decibels(server.Listen(SoundServer::kSpeakers, 1).LevelAt(kOnSpeakers), straight[i]), 0, 1);
    }

    // What is recorded follows the slider once too.
    Recorder recorder;
    // The loop has left the slider at 30%, so the last of the reference levels is the one to
    // compare with.
    ASSERT_EQ(recorder.Add(stream, AudioSetting()), S_OK);
    ASSERT_TRUE(recorder.Record(600));
    EXPECT_NEAR(decibels(DecodeSound(recorder.File()).LevelAt(kOnSpeakers), straight.back()), 0, 1);
}

TEST_F(SoundRecording, ThePlayThroughFollowsTheSliderFromTheFirstSampleAndNeverComesLouder) {
    // What the slider gives the tone when it is played straight to the speakers.
    std::map<std::string, double> straight;
    for (const char* volume : {"30%", "100%"}) {
        server.Control({"set-sink-volume", SoundServer::kSpeakers, volume});
        const auto player = Play(SoundServer::kSpeakers, 48000, kOnSpeakers);
        // The peak is taken, and not the level at a frequency, because the windows compared with
        // it are measured by their peaks.
        straight[volume] = server.Listen(SoundServer::kSpeakers, 1).Between(0.2, 0.8).Peak();
    }
    /// The loudest and the quietest of the windows of 20 ms, against `volume` played straight, in dB.
    const auto range = [&](const Sound& heard, const char* volume) {
        std::vector<double> levels;
        // Only whole windows count, and the sound must hold at least one, as the maximum of an
        // empty list is undefined. At 440 Hz, 20 ms is almost nine periods, so each window of a
        // steady tone contains its crest.
        for (double from = 0; from + 0.02 <= heard.Seconds(); from += 0.02)
            levels.push_back(20 * std::log10(heard.Between(from, from + 0.02).Peak() / straight[volume]));
        return std::pair(std::ranges::max(levels), std::ranges::min(levels));
    };

    // The user has made the loopback device the default output, and turned it down.
    server.Control({"set-sink-volume", SoundServer::kSpeakers, "100%"});
    server.AddLoopback();
    server.Control({"set-sink-volume", SoundServer::kLoopback, "30%"});
    server.Control({"set-default-sink", SoundServer::kLoopback});
    manager->RefreshDevices();
    const auto player = Play(SoundServer::kLoopback, 44100, kOnSpeakers);
    const auto stream = Stream({CAPTURE_DEVICE_SYSTEM_AUDIO, L"Speaker Audio Recorder", L"Speaker Audio Recorder"});
    ASSERT_TRUE(WaitUntil([&] { return server.Listen(SoundServer::kSpeakers, 0.1).Peak() > 0; }));
    // With both the loudest and the quietest window within 1 dB of the reference, the tone is at
    // the right volume and also steady.
    const auto [loudest, quietest] = range(server.Listen(SoundServer::kSpeakers, 1).Between(0.1, 0.9), "30%");
    EXPECT_NEAR(loudest, 0, 1);
    EXPECT_NEAR(quietest, 0, 1);

    for (int take = 0; take < 3; ++take) {
        SCOPED_TRACE(take);
        server.Control({"set-sink-volume", SoundServer::kLoopback, "30%"});
        const auto volumeOf = [&](const char* sink) { return server.Control({"get-sink-volume", sink}); };
        ASSERT_TRUE(WaitUntil([&] { return volumeOf(SoundServer::kSpeakers) == volumeOf(SoundServer::kLoopback); }));
        // Leaves time for sound from the take before, played at 100%, to pass before listening
        // starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Listening blocks for two seconds, so it runs on a thread of its own while this one moves
        // the slider about half a second in.
        auto listening = std::async(std::launch::async, [&] { return server.Listen(SoundServer::kSpeakers, 2); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.Control({"set-sink-volume", SoundServer::kLoopback, "100%"});
        const Sound heard = listening.get();
        // The range spans the time before, during and after the change, so even one window that
        // overshoots while the volumes are being handed over fails.
        EXPECT_LT(range(heard.Between(0.1, 1.9), "100%").first, 1) << "never louder than the new setting";
        // From 1.4 s on, some 0.9 s after the slider moved, the tone must have settled at the new
        // setting.
        const auto [after, afterQuietest] = range(heard.Between(1.4, 1.9), "100%");
        EXPECT_NEAR(after, 0, 1);
        EXPECT_NEAR(afterQuietest, 0, 1);
    }
}

TEST_F(SoundRecording, ThePlayThroughComesBackWithTheRealOutput) {
    server.AddLoopback();
    server.Control({"set-default-sink", SoundServer::kLoopback});
    // No stream is created in this test: refreshing the list has to be enough to start passing the
    // sound on.
    manager->RefreshDevices();
    auto player = Play(SoundServer::kLoopback, 44100, kOnSpeakers);
    const auto heard = [&] { return server.Listen(SoundServer::kSpeakers, 0.2).LevelAt(kOnSpeakers) > kLevel / 2; };
    ASSERT_TRUE(WaitUntil(heard));

    const auto modules = server.Control({"list", "short", "modules"});
    // Goes back from the match to the start of its line. On the very first line rfind finds
    // nothing, and adding 1 to npos wraps round to 0, which is the right start.
    const auto line = modules.rfind('\n', modules.find("sink_name=speakers"));
    // The index is the text up to the first tab, so a line that begins with 7 and a tab gives "7".
    // Unloading by index takes away this one sink and not others made by the same module.
    const std::string speakers = modules.substr(line + 1, modules.find('\t', line + 1) - line - 1);
    server.Control({"unload-module", speakers});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    server.Control({"load-module", "module-null-sink", "sink_name=speakers", "rate=48000", "norewinds=1",
                    "sink_properties=device.description=Speakers"});
    ASSERT_TRUE(WaitUntil(heard, std::chrono::seconds(3)));

    // What piled up while the output was gone is not played as a delay: the tone ends on the speakers as it ends.
    auto listening = std::async(std::launch::async, [&] { return server.Listen(SoundServer::kSpeakers, 0.6); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The tone stops about 0.1 s into the listening, and the window from 0.4 s must be quiet.
    // Sound kept from the second without an output would still be playing there.
    player.reset();
    EXPECT_LT(listening.get().Between(0.4, 0.6).LevelAt(kOnSpeakers), kLevel / 10);
}

TEST_F(SoundRecording, WithoutAServerOnlyTheDesktopIsLeft) {
    // Fetched while the server lives, since it cannot be looked up later. The manager is then
    // asked for a stream from this outdated entry and has to refuse with E_FAIL.
    const auto microphone = Entry(kMicrophone);
    server.Kill();
    const auto desktop = Entry(L"DeskTop");
    EXPECT_EQ(desktop.index, 0);
    EXPECT_EQ(RecordTypeOf(Stream(desktop).Get()), RECORD_TYPE_DESKTOP);

    ComPtr<IUnknown> stream;
    EXPECT_EQ(manager->CreateCaptureStream(&microphone, stream.Put()), E_FAIL);
    EXPECT_TRUE(log.Has("Error: [CCaptureMgrEx] RefreshAudioDevices AudioObjectGetPropertyData Failed"));
    EXPECT_TRUE(log.Has("Error: [MAC-Audio] Init AudioComponentInstanceNew Failed Device ID: 0"));
}

// Uses the steady clock, so setting the system's time during a test does not shift the result.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One way to lose the microphone and get it back, with the log lines expected for each. The
// functions are plain pointers, so a lambda used here cannot capture anything.
struct Loss {
    const char* what;
    void (*lose)(SoundServer& server);
    void (*restore)(SoundServer& server);
    const char* lost;
    const char* back;
};

// The base class is already a googletest fixture, so only the parameter's interface is added to
// it.
class SoundLost : public SoundRecording, public testing::WithParamInterface<Loss> {};

// The source goes after about 1.5 s, returns about 2 s later, and the recording runs 3.5 s more.
// The track must match that clock, with silence in the gap and the tone at its proper place after
// it.
TEST_P(SoundLost, ComesBackInStepAndRunsToTheEnd) {
    players[1] = Play(SoundServer::kRoom, 44100, kInRoom);
    Recorder recorder;
    ASSERT_EQ(recorder.Add(Stream(Entry(kMicrophone)), AudioSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    GetParam().lose(server);
    const double lostAt = SecondsSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    GetParam().restore(server);
    // Killing the server also ends what was playing on it, so the tone is started anew.
    players[1] = Play(SoundServer::kRoom, 44100, kInRoom);
    const double backAt = SecondsSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_EQ(recorder->Stop(), S_OK);
    const double end = SecondsSince(start);

    EXPECT_EQ(DecodeErrors(recorder.File()), "");
    const Sound sound = DecodeSound(recorder.File());
    EXPECT_NEAR(sound.Seconds(), end, 0.15) << "the track runs to the end";
    EXPECT_NEAR(sound.Between(0.3, lostAt - 0.2).LevelAt(kInRoom), kLevel, 0.01);
    // The gap must be true silence. The margins leave out sound still on its way at the loss and
    // the moment of the return.
    EXPECT_EQ(sound.Between(lostAt + 0.2, backAt - 0.1).Peak(), 0);
    // The last rise above half the level marks the return; the first one belongs to the start of
    // the recording.
    const double returned = sound.Onsets(kLevel / 2).back();
    // Had the gap been left out of the track, the tone would return near 1.5 s instead of about
    // 3.5 s and fail here.
    EXPECT_GT(returned, backAt - 0.1) << "in step with the clock";
    EXPECT_LT(returned, backAt + 2) << "taken again within a second or two";
    EXPECT_NEAR(sound.Between(returned + 0.1, end - 0.2).LevelAt(kInRoom), kLevel, 0.01);
    EXPECT_LT(sound.Between(returned + 0.1, end - 0.2).LargestBreak(kInRoom), 0.004);
    EXPECT_TRUE(log.Has(GetParam().lost));
    EXPECT_TRUE(log.Has(GetParam().back));
}

TEST_P(SoundLost, LostUntilTheStopRunsInSilenceToTheEnd) {
    for (const bool pauses : {false, true}) {
        SCOPED_TRACE(pauses ? "paused and resumed while lost" : "stopped while lost");
        // The first pass ends with the source still lost, so the second has to restore it and wait
        // until the microphone is listed again.
        if (pauses) {
            GetParam().restore(server);
            ASSERT_TRUE(WaitUntil([&] { return IsListed(kMicrophone); }));
        }
        players[1] = Play(SoundServer::kRoom, 44100, kInRoom);
        Recorder recorder;
        ASSERT_EQ(recorder.Add(Stream(Entry(kMicrophone)), AudioSetting()), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        GetParam().lose(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double paused = 0;
        if (pauses) {
            const auto pausedAt = std::chrono::steady_clock::now();
            ASSERT_EQ(recorder->Pause(), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ASSERT_EQ(recorder->Resume(), S_OK);
            paused = SecondsSince(pausedAt);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(recorder->Stop(), S_OK);
        // The time between Pause and Resume is not in the file, so it is taken off the clock
        // before the lengths are compared.
        const double end = SecondsSince(start) - paused;

        EXPECT_EQ(DecodeErrors(recorder.File()), "");
        const Sound sound = DecodeSound(recorder.File());
        EXPECT_NEAR(sound.Seconds(), end, 0.08) << "silence up to the stop, as sound would have run";
        // The loss comes at about 1.5 s, so from 1.8 s to the end there must be nothing but
        // silence, across a pause too.
        EXPECT_EQ(sound.Between(1.8, sound.Seconds()).Peak(), 0);
    }
}

void UnloadMicrophone(SoundServer& server) {
    server.Control({"unload-module", "module-remap-source"});
}
// The description is the name that Entry looks for, and the source's name is the "mic" in the
// expected log lines.
void LoadMicrophone(SoundServer& server) {
    server.Control({"load-module", "module-remap-source", "master=room.monitor", "source_name=mic",
                    "source_properties=device.description=Microphone"});
}

INSTANTIATE_TEST_SUITE_P(SoundRecording, SoundLost,
                         testing::Values(Loss{"device", UnloadMicrophone, LoadMicrophone,
                                              "Error: [Pulse] Lost the device mic",
                                              "Info: [Pulse] The device mic is back"},
                                         Loss{"server", [](SoundServer& server) { server.Kill(); },
                                              [](SoundServer& server) { server.Restart(); },
                                              "Error: [Pulse] Lost the sound server while recording mic",
                                              "Info: [Pulse] The sound server is back, recording mic again"}),
                         [](const testing::TestParamInfo<Loss>& loss) { return std::string(loss.param.what); });

TEST_F(SoundRecording, TheSystemsSoundFollowsANewDefaultOutput) {
    const auto player = server.Play(Sound::Tone(48000, kOnSpeakers, kLevel, 1), "", 120);
    Recorder recorder;
    ASSERT_EQ(recorder.Add(Stream(Entry(kSystemAudio)), AudioSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // As when headphones are plugged in: what plays moves to them.
    server.Control({"set-default-sink", SoundServer::kRoom});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_EQ(recorder->Stop(), S_OK);

    const Sound sound = DecodeSound(recorder.File());
    EXPECT_NEAR(sound.Between(0.3, 1.3).LevelAt(kOnSpeakers), kLevel, 0.01);
    // The switch comes after about 1.5 s of a recording of about 4 s, so the last second lies well
    // behind it and must have the tone at full level again.
    EXPECT_NEAR(sound.Between(sound.Seconds() - 1, sound.Seconds() - 0.1).LevelAt(kOnSpeakers), kLevel, 0.01);
}

TEST_F(SoundRecording, WhatWasRecordedPlaysAfterTheServerIsKilled) {
    PlayBothTones();
    Recorder recorder;
    ASSERT_EQ(recorder.Add(Stream(Entry(kMicrophone)), AudioSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(600));
    server.Kill();
    // Waits until the loss has been noticed, so that Stop is called on a recording whose server is
    // known to be gone.
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Lost the sound server"); }));

    EXPECT_EQ(recorder->Stop(), S_OK);
    EXPECT_EQ(DecodeErrors(recorder.File()), "");
    const Sound sound = DecodeSound(recorder.File());
    // At least the 600 ms recorded before the kill must be in the file.
    EXPECT_GE(sound.Seconds(), 0.6);
    EXPECT_NEAR(sound.LevelAt(kInRoom), kLevel, 0.01);
}

}  // namespace
