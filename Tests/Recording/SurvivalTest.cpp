// What may happen to a whole recording, on real servers. Each ends in a file that plays and a result that is true.
// The death of a server is tested beside the other tests of its screen or sound.

#include <gmock/gmock.h>
#include <malloc.h>

#include <random>

#include "Tests/Support/FileSizeLimit.h"
#include "Tests/Support/Recorder.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/Wait.h"
#include "Tests/Support/XServer.h"

namespace {

using namespace std::chrono_literals;

constexpr double kPitch = 440;
constexpr double kLevel = 0.3;

/// The longest chains that a host builds: the desktop through the click filter, speakers and microphone mixed.
class Lecture : public Recorder {
public:
    // The device list is refreshed first, as Open then walks through it by index. The two click
    // files must already be in `assets`; the fixture's constructor makes them.
    explicit Lecture(const fs::path& assets) {
        m_pManager->RefreshDevices();
        picture->SetInputStream(Open(CAPTURE_DEVICE_DESKTOP).Get());
        Query<ICaptureVideoAnimationEx>(picture)->AddClickAnimationItemEx(Wide(assets / "click.png").c_str(), 100);
        mixer->AddInputStream(Open(CAPTURE_DEVICE_SYSTEM_AUDIO).Get());
        mixer->AddInputStream(Open(CAPTURE_DEVICE_MICROPHONE).Get());
        mixer->AddClickVoiceFile(Wide(assets / "click.wav").c_str());

        // The sound comes first, as it reports the record time five times as often.
        EXPECT_EQ(Add(mixer, AudioSetting()), S_OK);
        EXPECT_EQ(Add(picture, VideoSetting()), S_OK);
    }

    void Click(int x, int y) const {
        picture->CursorClick(x, y);
        mixer->CursorClick();
    }

    const ComPtr<ICaptureVideoAnimation> picture = CreateObject<ICaptureVideoAnimation>(CLSID_CCaptureVideoAnimation);
    const ComPtr<ICaptureAudioMixer> mixer = CreateObject<ICaptureAudioMixer>(CLSID_CCaptureAudioMixer);

private:
    // Gives the first device of the type that yields a stream: one that yields none is passed
    // over. The result is null when GetDevice runs out of devices first.
    ComPtr<IUnknown> Open(CaptureDeviceType type) const {
        ComPtr<IUnknown> stream;
        _CaptureDeviceInfo device;
        for (int i = 0; !stream && m_pManager->GetDevice(i, &device) == S_OK; ++i) {
            if (device.type == type) m_pManager->CreateCaptureStream(&device, stream.Put());
        }
        return stream;
    }

    const ComPtr<ICaptureMgrEx> m_pManager = CreateObject<ICaptureMgrEx>(CLSID_CCaptureMgrEx);
};

class Survival : public testing::Test {
protected:
    // Makes the desktop that ExpectPlays measures, and the two files that a Lecture loads from
    // `assets`. The servers are members, so they are up before this body runs.
    Survival() {
        screen.DrawPatches();
        screen.MovePointer(0, 0);
        Sound::Tone(44100, 3000, 0.2, 0.03).WriteWave(assets / "click.wav");
        RunTool({"ffmpeg", "-f", "lavfi", "-i", "color=magenta:s=8x8", "-frames:v", "1", assets / "click.png"});
    }

    /// It decodes, shows the desktop, and holds at least this much of the tone.
    static void ExpectPlays(const fs::path& file, double seconds) {
        // A failed ASSERT leaves only this function: the checks below are skipped for a file that
        // does not decode, but the test that called goes on.
        ASSERT_EQ(DecodeErrors(file), "");
        EXPECT_LE(PatchError(DecodePictures(file, "trim=end_frame=1").at(0)), 8);
        const Sound recorded = DecodeSound(file);
        EXPECT_GE(recorded.Seconds(), seconds);
        // Half the level that the player plays, 0.15 of 0.3, so that mixing and encoding may cost
        // some of it but silence fails.
        EXPECT_GT(recorded.LevelAt(kPitch), kLevel / 2);
    }

    static double Length(const fs::path& file, const char* stream) {
        return std::stod(ProbeStream(file, stream, "duration"));
    }

    XServer screen;
    SoundServer sound;
    // Declared after `sound`, so it is destroyed before the server it plays to. The tone lasts 240
    // seconds, which a test must not outrun.
    const std::unique_ptr<Process> player = sound.Play(Sound::Tone(8000, kPitch, kLevel, 240));
    const TempFolder assets;
};

TEST_F(Survival, AFullDiskFailsStopAndLeavesWhatCanBeRepaired) {
    Lecture lecture(assets.Path());
    const fs::path index = lecture.File().string() + ".midx";
    ASSERT_EQ(lecture->Start(), S_OK);
    ASSERT_TRUE(lecture.WaitForRecorded(1500));
    {
        // The limit lies a little above the present size, so writing first goes on and then fails
        // in the middle of the recording: a file of 200000 bytes may grow to 205000.
        const uintmax_t room = fs::file_size(lecture.File()) + 5000;
        const FileSizeLimit fullDisk(room);
        ASSERT_TRUE(WaitUntil([&] { return fs::file_size(lecture.File()) >= room; }));
        // The record time must go on for 400 ms after the file is full; only Stop reports the
        // failure.
        ASSERT_TRUE(lecture.WaitForRecorded(lecture.RecordTimes().back() + 400));
        EXPECT_EQ(lecture->Stop(), E_FAIL);

        // The limit still holds here, so this repair has no room to work in. The closing brace
        // lifts it, and the second repair can then finish and remove the index.
        CaptureFixMP4File(Wide(lecture.File()).c_str());
        EXPECT_TRUE(fs::exists(index)) << "a repair that finds no room must leave the next one possible";
    }
    CaptureFixMP4File(Wide(lecture.File()).c_str());
    EXPECT_FALSE(fs::exists(index));
    ExpectPlays(lecture.File(), 1);
}

TEST_F(Survival, PicturesGoOnWhenTheDisplayShrinksAndGrowsAgain) {
    constexpr Rgb kWhite{255, 255, 255};
    Lecture lecture(assets.Path());
    // Takes a fresh snapshot over the same file at each poll, as the new size and the new patch
    // may take a while to reach the picture.
    const auto snapshotShows = [&](int x, int y, Rgb colour) {
        lecture.Snapshot(lecture.picture, assets / "now.bmp");
        return Distance(DecodePictures(assets / "now.bmp").at(0).At(x, y), colour) <= 8;
    };
    ASSERT_EQ(lecture->Start(), S_OK);
    ASSERT_TRUE(lecture.WaitForRecorded(400));

    screen.Resize(160, 120);
    screen.Fill(80, 80, 40, 40, kWhite);
    EXPECT_TRUE(WaitUntil([&] { return snapshotShows(100, 100, kWhite); }));
    screen.Resize(320, 240);
    // The patch fills x from 280 to 319 and y from 200 to 239, all of it outside the 160x120
    // display of before. Only a capture that has followed the growth can show its middle at (300,
    // 220).
    screen.Fill(280, 200, 40, 40, kWhite);
    EXPECT_TRUE(WaitUntil([&] { return snapshotShows(300, 220, kWhite); }));

    EXPECT_EQ(lecture->Stop(), S_OK);
    ExpectPlays(lecture.File(), 0.4);
    // The snapshots show what the source sees; this shows that the same pictures reached the file.
    EXPECT_LE(Distance(DecodePictures(lecture.File()).back().At(300, 220), kWhite), 8);
}

TEST_F(Survival, AStopAtOnceAfterTheStartLeavesAFileThatPlays) {
    // So short a recording may hold hardly a picture or a sound, so the file need only decode
    // without errors, and nothing is asked of its length.
    for (const auto delay : {0ms, 1ms, 30ms}) {
        Lecture lecture(assets.Path());
        ASSERT_EQ(lecture->Start(), S_OK);
        std::this_thread::sleep_for(delay);
        EXPECT_EQ(lecture->Stop(), S_OK);
        EXPECT_EQ(DecodeErrors(lecture.File()), "") << delay.count() << " ms";
    }
}

TEST_F(Survival, AStopDuringAPauseEndsTheFileWhereThePauseBegan) {
    Lecture lecture(assets.Path());
    const int64_t beforeStart = ZR_GetTimeNS();
    ASSERT_EQ(lecture->Start(), S_OK);
    ASSERT_TRUE(lecture.WaitForRecorded(600));
    lecture->Pause();
    // The clock is read before Start and after Pause, so this span covers all that can have been
    // recorded. With a pause after 0.65 s, a track that ran on through the sleep would last about
    // 1.65 s and fail.
    const double atMost = static_cast<double>(ZR_GetTimeNS() - beforeStart) * 1e-9;
    std::this_thread::sleep_for(1s);

    EXPECT_EQ(lecture->Stop(), S_OK);
    ExpectPlays(lecture.File(), 0.6);
    EXPECT_LE(Length(lecture.File(), "v:0"), atMost + 0.04);
    EXPECT_LE(Length(lecture.File(), "a:0"), atMost + 0.1);
}

TEST_F(Survival, TheHostMayPauseResumeSnapshotAndClickInAnyOrderFromSeveralThreads) {
    Lecture lecture(assets.Path());
    std::atomic<int> snapshots = 0;
    // The seed fixes what each thread does, but not how the threads interleave. Of five draws one
    // pauses and two resume, so the recording gets on between the pauses.
    const auto meddle = [&](unsigned seed) {
        std::minstd_rand random(seed);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(random() % 20 * 1ms);
            switch (random() % 5) {
                case 0: lecture->Pause(); break;
                // x runs from -40 to 359 and y from -30 to 269, so some clicks fall outside the
                // screen. The subtraction wraps in unsigned numbers, but comes out negative as an
                // int: 10 - 40 gives -30.
                case 1: lecture.Click(random() % 400 - 40, random() % 300 - 30); break;
                case 2:
                    // The atomic counter gives each snapshot a file of its own across the threads,
                    // and its total is the number of results to wait for.
                    lecture.Snapshot(lecture.picture, assets / (std::to_string(snapshots++) + ".jpg"), 1, i % 2);
                    break;
                default: lecture->Resume();
            }
        }
    };
    ASSERT_EQ(lecture->Start(), S_OK);
    ASSERT_TRUE(lecture.WaitForRecorded(200));
    { const std::jthread hosts[] = {std::jthread(meddle, 1), std::jthread(meddle, 2), std::jthread(meddle, 3)}; }
    // The threads were joined at the brace above, so `snapshots` is final. The last call among
    // them may have been a pause, and without this the record time would stand still.
    lecture->Resume();
    ASSERT_TRUE(WaitUntil([&] { return std::ssize(lecture.SnapshotResults()) == snapshots; }));
    ASSERT_TRUE(lecture.WaitForRecorded(lecture.RecordTimes().back() + 600));

    EXPECT_EQ(lecture->Stop(), S_OK);
    EXPECT_THAT(lecture.SnapshotResults(),
                testing::Each(testing::Field(&Recorder::Message::message, CAPTURE_MESSAGE_SNAPSHOT_SUCCESS)));
    EXPECT_EQ(DecodeErrors(lecture.File()), "");
    // The pauses add up to a second or so: a track that missed them would be that much longer.
    EXPECT_NEAR(Length(lecture.File(), "v:0"), Length(lecture.File(), "a:0"), 0.3);
}

/// What the process holds. A sanitizer keeps the heap to itself; there, its own leak check does that part.
struct Holdings {
    // The open folder is itself an entry while /proc/self/fd is read, but equally so in both
    // samples, so the comparison holds.
    static ptrdiff_t Count(const char* folder) { return std::distance(fs::directory_iterator(folder), {}); }
    static ptrdiff_t SharedMappings() {
        const std::string maps = ReadText("/proc/self/maps");
        ptrdiff_t count = 0;
        // Finds the end of the permissions of a shared mapping, as in "rw-s "; a private one ends
        // in "p".
        for (size_t at = 0; (at = maps.find("-s ", at)) != std::string::npos; ++at) ++count;
        return count;
    }

    ptrdiff_t threads = Count("/proc/self/task");
    ptrdiff_t descriptors = Count("/proc/self/fd");
    ptrdiff_t sharedMappings = SharedMappings();
    // The bytes in use within the heap, and the large blocks that the allocator maps on their own,
    // which the first figure leaves out.
    size_t heapBytes = mallinfo2().uordblks + mallinfo2().hblkhd;
};

TEST_F(Survival, AHundredRecordingsLeaveNothingBehind) {
    const auto record = [&](int times) {
        for (int i = 0; i < times; ++i) {
            // Built and destroyed in each round, so whatever it still holds after its destructor
            // adds up over the rounds.
            Lecture lecture(assets.Path());
            ASSERT_EQ(lecture->Start(), S_OK);
            lecture.Click(50, 50);
            lecture.Snapshot(lecture.picture, assets / "now.png");
            ASSERT_EQ(lecture->Stop(), S_OK);
        }
    };
    // The first few load the plug-ins and fill the allocator's caches.
    record(5);
    const Holdings before;
    record(100);

    // The kernel lists a thread for a moment after it has been joined.
    EXPECT_TRUE(WaitUntil([&] { return Holdings().threads <= before.threads; }));
    const Holdings after;
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.sharedMappings, before.sharedMappings);
    // A leak of 2 KB in each recording would come to 200 KB and fail, while small changes in the
    // allocator's own use pass.
    EXPECT_LE(after.heapBytes, before.heapBytes + 100 * 1024) << "a kilobyte for each recording";
}

TEST_F(Survival, TwoEnginesRecordAtOnceAndStopApart) {
    Lecture first(assets.Path());
    Lecture second(assets.Path());
    {
        const std::jthread other([&] { EXPECT_EQ(second->Start(), S_OK); });
        first.Record(800);
    }
    // The other thread has been joined, so `second` has started. It must get to 2000 ms, well past
    // the 800 ms of `first`, so the end of one engine must not halt the other.
    ASSERT_TRUE(second.WaitForRecorded(2000));
    EXPECT_EQ(second->Stop(), S_OK);
    ExpectPlays(first.File(), 0.8);
    ExpectPlays(second.File(), 2);
}

}  // namespace
