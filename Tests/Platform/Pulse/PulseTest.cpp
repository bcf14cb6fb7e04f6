// The platform's sound half, on a real server.

#include <gmock/gmock.h>

#include <cmath>

#include "Platform/SoundDevices.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/Wait.h"

namespace {

using namespace Platform;

// Gives a copy, as the list dies with the call. A name that is not listed yields an empty
// SoundDevice with id 0, which a test can compare against. Throws when the listing itself fails.
SoundDevice Named(std::string_view name) {
    const SoundDeviceList list = ListSoundDevices().value();
    const SoundDevice* found = list.FindIf([&](const SoundDevice& device) { return device.name == name; });
    return found ? *found : SoundDevice{};
}

/// Keeps one channel of an input, the first unless said.
class Listener {
public:
    // The callback holds this pointer, so a Listener must stay where it was built and outlive its
    // stream.
    explicit Listener(std::string_view device, int channels = kDeviceChannels, int kept = 0)
        : m_kept(kept),
          m_input(OpenSoundInput(
              Named(device).id, [this](const SoundBlock& block) { Keep(block); }, channels)) {
        // The rate is set before Start, because from then on the callback may touch m_sound from
        // another thread.
        m_sound.sampleRate = m_input.sampleRate;
        if (!m_input.stream || !m_input.stream->Start()) throw std::runtime_error("cannot listen");
        // Waits for the first block, so that m_firstAt is set before anyone asks PlaceOf.
        Hear(0.01);
    }

    SoundStream& Stream() { return *m_input.stream; }

    // A copy made under the lock, so a test can examine it while the callback goes on appending.
    Sound Heard() {
        const CSingleLock lock(m_lock);
        return m_sound;
    }

    /// Waits for so much more sound, and returns that.
    Sound Hear(double seconds) {
        // Counting begins at the length reached now, so sound that came in before the call is not
        // part of the result.
        const double from = Seconds();
        EXPECT_TRUE(WaitUntil([&] { return Seconds() >= from + seconds; }));
        return Heard().Between(from, from + seconds);
    }

    // Each try listens to a fresh 0.2 s, so an older tone cannot satisfy it for long. The limit of
    // 0.4 lies just under the 0.5 with which the tones are made.
    bool Hears(double frequency) {
        return WaitUntil([&] { return Hear(0.2).LevelAt(frequency) > 0.4; });
    }

    /// Where in the sound a time of the monotonic clock lies, in seconds.
    double PlaceOf(int64_t time) const { return static_cast<double>(time - m_firstAt) / kNanosecondsPerSecond; }

    /// Waits until the sound reaches past the present.
    void CatchUp(double beyond = 0.1) {
        // The goal is fixed once. Worked out anew in each round it would move on with the clock,
        // and the sound, which trails it, might never get there. Afterwards all that was captured
        // up to the call is in m_sound.
        const double until = PlaceOf(NowNs()) + beyond;
        EXPECT_TRUE(WaitUntil([&] { return Seconds() > until; }));
    }

private:
    // Takes the lock itself, so it must not be called with m_lock held.
    double Seconds() {
        const CSingleLock lock(m_lock);
        return m_sound.Seconds();
    }

    // Runs as the stream's callback, so all it shares with the test's thread is guarded by the
    // lock or atomic.
    void Keep(const SoundBlock& block) {
        EXPECT_EQ(block.Frames(), kSoundBlockFrames);
        const CSingleLock lock(m_lock);
        // Only the first block's time is kept; every later place follows from counting samples.
        // PlaceOf is therefore right only as long as the samples come without a gap, which is what
        // the timing tests build on.
        if (m_sound.samples.empty()) m_firstAt = block.capturedAt;
        // Scales to the 16-bit range: 1 becomes 32767, -1 becomes -32767, and 0.5 gives 16383.5,
        // which rounds to 16384.
        for (const float sample : block.Channel(m_kept)) m_sound.samples.push_back(std::lround(sample * 32767));
    }

    const int m_kept;
    CCritical m_lock;
    Sound m_sound;
    // Atomic because PlaceOf reads it without the lock.
    std::atomic<int64_t> m_firstAt = 0;
    // Must stay the last member: it is destroyed first, while the lock and the sound that its
    // callback uses still exist.
    SoundInput m_input;
};

// GoogleTest builds a new fixture for every test, so modules loaded and defaults changed in one
// test do not reach the next through this server.
class Pulse : public testing::Test {
protected:
    // The caller keeps the returned process for as long as the tone is needed.
    std::unique_ptr<Process> PlayTone(double frequency, const std::string& sink = SoundServer::kSpeakers) {
        return server.Play(Sound::Tone(48000, frequency, 0.5, 1), sink, 120);
    }

    SoundServer server;
    LogWatch log;
};

TEST_F(Pulse, ListsSinksAndSourcesButNoMonitors) {
    // The name begins with a letter outside ASCII, to show that such names come through whole.
    server.AddLoopback("Ä Speaker Audio Recorder");
    // Shares its description with a microphone that is there already, so it is listed as
    // "Microphone (2)".
    server.Control({"load-module", "module-null-source", "description=Microphone", "channels=1", "rate=16000"});

    const SoundDeviceList list = ListSoundDevices().value();
    std::vector<std::tuple<std::string, int, int, int, bool, bool>> found;
    for (const SoundDevice& d : list.devices) {
        found.emplace_back(d.name, d.inputChannels, d.outputChannels, d.sampleRate, d.isMicrophone, d.isSpeaker);
    }
    // The order counts too. The loopback device has channels both ways, yet is neither a
    // microphone nor a speaker.
    const decltype(found) expected{{"System Audio Recorder", 2, 0, 48000, false, false},
                                   {"Speakers", 0, 2, 48000, false, true},
                                   {"Room", 0, 2, 44100, false, true},
                                   {"Ä Speaker Audio Recorder", 2, 2, 44100, false, false},
                                   {"Microphone", 2, 0, 44100, true, false},
                                   {"Microphone (2)", 1, 0, 16000, true, false}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(list.Find(list.defaultOutput)->enginePath, SoundServer::kSpeakers);
    // An output cannot be opened as an input. The null callback is never reached, since opening
    // fails.
    EXPECT_EQ(OpenSoundInput(list.defaultOutput, nullptr).failure, SoundFailure::kNoDevice);

    // The rate set here outlasts the call, as the failed opening shows, so 48000 is set again
    // afterwards.
    SetSampleRate(list.devices[0].id, -1);
    EXPECT_EQ(OpenSoundInput(list.devices[0].id, nullptr).failure, SoundFailure::kBadFormat);
    SetSampleRate(list.devices[0].id, 48000);

    // Given a name instead of a number, the server unloads every module of that name, and the
    // outputs made by them vanish together.
    server.Control({"unload-module", "module-null-sink"});
    EXPECT_EQ(Named(kSystemAudioRecorder).id, 0U) << "there is no real output to record";
}

TEST_F(Pulse, TakesEveryChannelOfAnOutputIntoStereoOnItsOwnSide) {
    // The server leaves the low frequencies out, and turns the rear and side channels down by 20 to 30 dB. Of numbered
    // channels, which lie on no side, the first two are taken.
    enum Side { kLeft, kRight, kBoth, kLeftOut };
    // A tone of 0.5 turned down by 30 dB is still about 0.016, so even the faintest channel passes
    // this limit.
    constexpr double kHeard = 0.01;
    // Serves also as the greatest difference allowed between the sides when a channel belongs to
    // both.
    constexpr double kUnheard = 0.001;
    const std::vector<std::pair<std::string, Side>> front{{"front-left", kLeft}, {"front-right", kRight}};
    // The second layout swaps the front channels, so taking channels by their number instead of
    // their position would fail there.
    const std::vector<std::pair<std::string, Side>> layouts[] = {
        {{"mono", kBoth}},
        {front[1], front[0]},
        {{"rear-left", kLeft}, {"rear-right", kRight}},
        {front[0], front[1], {"rear-left", kLeft}, {"rear-right", kRight}},
        {{"aux0", kBoth}},
        {{"aux0", kLeft}, {"aux1", kRight}, {"aux2", kLeftOut}, {"aux3", kLeftOut}},
        {front[0], front[1], {"front-center", kBoth}, {"lfe", kLeftOut}, {"rear-left", kLeft}, {"rear-right", kRight}},
        {front[0],
         front[1],
         {"front-center", kBoth},
         {"lfe", kLeftOut},
         {"rear-left", kLeft},
         {"rear-right", kRight},
         {"side-left", kLeft},
         {"side-right", kRight}},
    };
    for (const auto& layout : layouts) {
        // The distance between the pointers is the layout's index, which holds only because the
        // loop variable is a reference into the array.
        const std::string sink = "surround" + std::to_string(&layout - layouts);
        std::string positions;
        for (const auto& [position, side] : layout) positions += (positions.empty() ? "" : ",") + position;
        SCOPED_TRACE(positions);
        server.Control({"load-module", "module-null-sink", "sink_name=" + sink, "rate=48000", "norewinds=1",
                        "sink_properties=device.description=" + sink, "channel_map=" + positions,
                        "channels=" + std::to_string(layout.size())});
        // Comes before the listeners open, because the recorder takes its sound from the default
        // output.
        ASSERT_TRUE(SetDefaultOutput(Named(sink).id));
        // Two recordings of the same output, each keeping one of the two stereo channels.
        Listener left(kSystemAudioRecorder, 2, 0);
        Listener right(kSystemAudioRecorder, 2, 1);

        for (const auto& [position, side] : layout) {
            if (side == kLeftOut) continue;
            SCOPED_TRACE(position);
            // Plays into this one position of the sink alone, and is gone at the end of the round,
            // before the next position is tried.
            const auto player = server.Play(Sound::Tone(48000, 1000, 0.5, 1), sink, 120, position);
            // Goes 0.3 s past the present, so that a tone left over from the position before is
            // not measured as this one.
            left.CatchUp(0.3);
            right.CatchUp(0.3);
            const double onLeft = left.Hear(0.3).LevelAt(1000);
            const double onRight = right.Hear(0.3).LevelAt(1000);
            // A channel of both sides makes both flags true; one of the left side asks for sound
            // on the left and near silence on the right.
            for (const auto& [level, isHeard] :
                 {std::pair(onLeft, side != kRight), std::pair(onRight, side != kLeft)}) {
                if (isHeard) {
                    EXPECT_GT(level, kHeard);
                } else {
                    EXPECT_LT(level, kUnheard);
                }
            }
            if (side == kBoth) {
                EXPECT_NEAR(onLeft, onRight, kUnheard);
            }
        }
    }
}

// The second "Same Name" becomes number 3, because another input is itself called "Same Name (2)".
// The two long names differ only in their last character, past the cut at 248, so the second of
// them needs a number as well.
TEST_F(Pulse, GivesEachInputANameOfItsOwnThatOpensIt) {
    const struct {
        std::string description;
        std::string listed;
    } inputs[] = {{"Same Name", "Same Name"},
                  {"Same Name", "Same Name (3)"},
                  {"Same Name (2)", "Same Name (2)"},
                  {"", "unnamed"},
                  {"unnamed", "unnamed (2)"},
                  {std::string(250, 'x') + "1", std::string(248, 'x')},
                  {std::string(250, 'x') + "2", std::string(248, 'x') + " (2)"}};
    std::vector<std::unique_ptr<Process>> players;
    std::vector<std::string> listed;
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const std::string sink = "heard" + std::to_string(i);
        server.Control({"load-module", "module-null-sink", "sink_name=" + sink, "norewinds=1"});
        server.Control({"load-module", "module-remap-source", "master=" + sink + ".monitor",
                        i == 3 ? "source_name=unnamed" : "source_name=input" + std::to_string(i),
                        "source_properties=\"device.description='" + inputs[i].description + "'\""});
        // Each input gets its own pitch, 500, 800, 1100 and so on up to 2300 Hz, which later
        // proves that a name opens its own input and no other.
        players.push_back(PlayTone(500 + 300 * static_cast<double>(i), sink));
    }
    const SoundDeviceList list = ListSoundDevices().value();
    for (const SoundDevice& device : list.devices) {
        // Leaves out the recorders and the microphone that the server has from the start.
        if (device.inputChannels > 0 && !device.IsVirtual() && device.name != "Microphone")
            listed.push_back(device.name);
    }
    std::vector<std::string> expected;
    for (const auto& input : inputs) expected.push_back(input.listed);
    EXPECT_EQ(listed, expected);

    for (size_t i = 0; i < std::size(inputs); ++i) {
        SCOPED_TRACE(inputs[i].listed);
        Listener listener(inputs[i].listed);
        EXPECT_TRUE(listener.Hears(500 + 300 * static_cast<double>(i)));
    }
}

TEST_F(Pulse, TheRecorderFollowsTheDefaultOutputButNotIntoALoopbackDevice) {
    const auto onSpeakers = PlayTone(440);
    const auto inRoom = PlayTone(1000, SoundServer::kRoom);
    // Names the room as the real output for the time when the default is a loopback device. The
    // speakers are still the default here, so their 440 Hz is heard first.
    HandOverRealOutput(SoundServer::kRoom);
    Listener listener(kSystemAudioRecorder);
    EXPECT_TRUE(listener.Hears(440));

    listener.Stream().Stop();
    server.AddLoopback();
    // Were the recorder to follow this default, it would record the loopback device. It has to
    // fall back on the room, where 1000 Hz plays.
    ASSERT_TRUE(SetDefaultOutput(Named(kSpeakerRecorder).id));
    ASSERT_TRUE(listener.Stream().Start());
    EXPECT_TRUE(listener.Hears(1000));
}

TEST_F(Pulse, StampsAClickWithTheTimeAtWhichItWasPlayed) {
    // Such an input has the server work in small pieces before the click is played.
    Listener listener(kSystemAudioRecorder);
    listener.Hear(0.2);
    const int64_t before = NowNs();
    // The player ends when the last of its sound has been heard.
    server.Play(Sound::Tone(48000, 1000, 0.5, 0.01))->Wait();
    const int64_t after = NowNs();
    // The click may still be on its way when the player ends, so the sound must first reach past
    // the present.
    listener.CatchUp();

    const auto onsets = listener.Heard().Onsets(0.2);
    ASSERT_EQ(onsets.size(), 1U);
    // The click cannot start before its player does, so there is no allowance on this side; the
    // end allows 40 ms.
    EXPECT_GT(onsets[0], listener.PlaceOf(before));
    EXPECT_LT(onsets[0], listener.PlaceOf(after) + 0.04);
}

TEST_F(Pulse, AServerThatIsHeldUpCostsNoSample) {
    const auto player = PlayTone(440);
    Listener listener(kSystemAudioRecorder);
    ASSERT_TRUE(listener.Hears(440));
    // The sound up to here may hold the silence before the tone, which would count as a break.
    const double from = listener.Heard().Seconds();

    // A stopped process keeps its sockets and memory, so the recording stays connected while
    // nothing is delivered.
    server.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server.Signal(SIGCONT);
    listener.CatchUp(0.5);
    // The end of 1e9 s simply means all the rest. A 440 Hz wave of height 0.5 moves by up to 0.029
    // between samples at 48000 a second, so losing one near the zero line leaves a clear jump.
    EXPECT_LT(listener.Heard().Between(from, 1e9).LargestBreak(440), 0.005);
}

TEST_F(Pulse, ASuspendedDeviceGivesSilenceForJustThatLong) {
    const auto player = PlayTone(440);
    Listener listener(kSystemAudioRecorder);
    ASSERT_TRUE(listener.Hears(440));

    server.Control({"suspend-sink", SoundServer::kSpeakers, "1"});
    // Lets the tone captured before the suspension pass, since the peak after it must be exactly
    // 0.
    listener.CatchUp();
    EXPECT_EQ(listener.Hear(0.5).Peak(), 0);
    const int64_t before = NowNs();
    server.Control({"suspend-sink", SoundServer::kSpeakers, "0"});
    const int64_t after = NowNs();
    ASSERT_TRUE(listener.Hears(440));

    // The last onset is the tone's return. Places are counted in samples, so if the silence filled
    // in were 0.1 s too short, this onset would lie 0.1 s too early.
    const double resumed = listener.Heard().Onsets(0.2).back();
    EXPECT_GT(resumed, listener.PlaceOf(before) - 0.04);
    EXPECT_LT(resumed, listener.PlaceOf(after) + 0.04);
}

TEST_F(Pulse, AnUnpluggedDeviceIsNotReplacedByAnother) {
    const std::string module = server.AddLoopback();
    const auto onSpeakers = PlayTone(440);
    // The same tone plays on both remaining outputs, so moving the recording to either of them
    // would be heard.
    const auto inRoom = PlayTone(440, SoundServer::kRoom);
    Listener listener(kSpeakerRecorder);
    server.Control({"unload-module", module});

    // Hear returns only when a second of samples has come, so the stream has to go on delivering,
    // but silence.
    EXPECT_EQ(listener.Hear(1).Peak(), 0);
    EXPECT_EQ(log.Count("Error: [Pulse] Lost the device loopback.monitor"), 1U);
    // The server lists recordings as source outputs; none made by a client may be left behind.
    EXPECT_EQ(server.Control({"list", "short", "source-outputs"}).find("protocol-native"), std::string::npos);
}

TEST_F(Pulse, OutlivesItsServerAndConnectsToTheNext) {
    Listener listener("Microphone");
    const SoundDeviceId microphone = Named("Microphone").id;
    // The microphone picks up what the room plays, so this constant 0.5 is what the listener hears
    // at the end.
    const auto output =
        OpenSoundOutput(Named("Room").id, 44100, 2, [](auto samples) { std::ranges::fill(samples, 0.5F); });
    ASSERT_TRUE(output->Start());

    server.Kill();
    EXPECT_TRUE(WaitUntil([&] { return log.Has("Error: [Pulse] Lost the sound server while recording mic"); }));
    EXPECT_FALSE(ListSoundDevices());
    EXPECT_EQ(OpenSoundInput(microphone, nullptr).failure, SoundFailure::kNoServer);
    EXPECT_FALSE(listener.Stream().Start());
    EXPECT_FALSE(output->Start());

    server.Restart();
    // A stored id must still name the same device after the server's restart.
    EXPECT_EQ(Named("Microphone").id, microphone);
    // The very same stream objects are started again, not new ones.
    ASSERT_TRUE(listener.Stream().Start());
    ASSERT_TRUE(output->Start());
    listener.Hear(0.5);
    EXPECT_TRUE(WaitUntil([&] { return listener.Hear(0.1).Peak() > 0.4; }));
}

TEST_F(Pulse, GivesUpOnAServerThatHangs) {
    {
        Listener listener("Microphone");
        // The system still accepts connections for a stopped process, so nothing reports an error
        // and only a time limit can end the wait. The listener is also destroyed in this state,
        // without the server's answer.
        server.Signal(SIGSTOP);
        EXPECT_FALSE(ListSoundDevices()) << "on a connection that stands";
    }
    EXPECT_FALSE(ListSoundDevices()) << "while connecting";
    server.Signal(SIGCONT);
    EXPECT_TRUE(ListSoundDevices());
}

TEST_F(Pulse, ACallbackMayStopAndDestroyItsStream) {
    std::atomic<int> calls = 0;
    SoundInput input;
    // The callback reaches the stream through input, which is assigned only after the opening
    // returns, so no block may come before Start.
    input = OpenSoundInput(Named("Microphone").id, [&](const SoundBlock&) {
        input.stream->Stop();
        EXPECT_TRUE(ListSoundDevices());
        // The first call only stops the stream, the second also destroys it. The line after this
        // still uses the captures, so the callback itself must live until it returns.
        if (calls == 1) input.stream.reset();
        ++calls;
    });
    // Taken in advance, as the callback clears input.stream in the second round.
    SoundStream& stream = *input.stream;
    for (const int round : {1, 2}) {
        ASSERT_TRUE(stream.Start());
        ASSERT_TRUE(WaitUntil([&] { return calls >= round; }));
    }
    EXPECT_TRUE(WaitUntil([&] {
        return server.Control({"list", "short", "clients"}).find("PulseTests") == std::string::npos;
    }));
    // Stopping from within must hold at once: one more block in either round would raise the
    // count.
    EXPECT_EQ(calls, 2);
}

TEST_F(Pulse, GivesBackEveryThreadAndDescriptor) {
    const auto inUse = [] {
        // The folder being read takes up a descriptor itself, the same one in every count.
        const auto count = [](const char* folder) { return std::distance(fs::directory_iterator(folder), {}); };
        return std::pair(count("/proc/self/task"), count("/proc/self/fd"));
    };
    const auto record = [] {
        const SoundInput input = OpenSoundInput(Named("Microphone").id, [](const SoundBlock&) {});
        const auto output = OpenSoundOutput(Named("Speakers").id, 48000, 2, [](auto) {});
        EXPECT_TRUE(input.stream->Start() && output->Start());
    };
    // One round goes uncounted, so that what is set up once and kept does not look like a leak.
    record();
    const auto before = inUse();
    for (int i = 0; i < 100; ++i) record();
    // Threads may need a moment to end, so their number is awaited before the descriptors are
    // compared.
    EXPECT_TRUE(WaitUntil([&] { return inUse().first <= before.first; }));
    EXPECT_EQ(inUse().second, before.second);
}

}  // namespace
