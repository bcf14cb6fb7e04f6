/*
 * Runs capture-host as a child process against an X server and a sound server that the tests set
 * up, and judges it by its exit status, its output and the files it leaves. Host builds each
 * command line, RecordUntil covers a recording that a signal ends, and ExpectOneLineFailure covers
 * a run that must be refused. Recordings are decoded again, so that picture, cursor and tones are
 * compared with what was put on the screen and played. The last test compares two source texts and
 * starts no host.
 */
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tests/Support/Probe.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/TestAppFolder.h"
#include "Tests/Support/Wait.h"
#include "Tests/Support/XServer.h"

namespace {

using testing::HasSubstr, testing::MatchesRegex;

// Runs through `env`, so that a SCREENCAPTURE_LOG set in the shell of the tester does not reach
// the host.
Command Host(Command arguments) {
    arguments.insert(arguments.begin(), {"env", "--unset=SCREENCAPTURE_LOG", RealAppFolder() / "capture-host"});
    return arguments;
}

// `advice` is spliced into a regular expression that must match the whole error output. No line
// break is allowed before the final one, so a second line of errors fails the test, as does an
// exit status other than 1.
void ExpectOneLineFailure(const Command& arguments, const std::string& advice,
                          const std::vector<std::string>& environment = {}) {
    Process host(Host(arguments), environment);
    EXPECT_EQ(host.Wait(), 1) << advice;
    EXPECT_THAT(host.Errors(), MatchesRegex("capture-host: [^\n]*" + advice + "[^\n]*\n"));
}

class SampleHost : public testing::Test {
protected:
    /// Records for a second or more, then ends the host with `signal`. Returns its exit status.
    int RecordUntil(int signal, const Command& options = {}) {
        Command arguments{"record", file};
        arguments.insert(arguments.end(), options.begin(), options.end());
        Process host(Host(arguments));
        // A failed wait is recorded without leaving the function, so the host is still stopped
        // below.
        EXPECT_TRUE(WaitUntil([&] { return host.Output().find("Recording 0:02") != std::string::npos; }))
            << host.Errors();
        const int status = host.Stop(signal);
        // Read after the host has ended, so that its closing line is included.
        output = host.Output();
        return status;
    }

    XServer screen;
    SoundServer sound;
    // Must stay above `file`, which is built from it; members are initialized in the order of
    // their declaration.
    TempFolder folder;
    const fs::path file = folder / "Vorlesung über Töne.mov";
    std::string output;
};

TEST_F(SampleHost, ListsWhatCanBeRecorded) {
    EXPECT_EQ(RunTool(Host({"devices"})),
              "microphone    Microphone\n"
              "system sound  System Audio Recorder\n"
              "desktop       DeskTop\n");
}

TEST_F(SampleHost, CtrlCFinishesARecordingWithCursorSoundAndMicrophone) {
    constexpr Rgb kCursor{255, 255, 0};
    screen.SplitDisplay(160);
    screen.SetCursor(16, kCursor);
    // Left edge of the display plus left edge of the crop plus 40, and top of the crop plus 30:
    // the pointer lies at (40, 30) in the recorded picture.
    screen.MovePointer(160 + 20 + 40, 10 + 30);
    // Both tones last 60 seconds and so outlast the recording. They differ in pitch, so that the
    // level of each can be measured in the mixed sound.
    const auto music = sound.Play(Sound::Tone(48000, 440, 0.2, 60));
    const auto speech = sound.Play(Sound::Tone(44100, 1500, 0.2, 60), SoundServer::kRoom);

    // The crop is given as left, top, width and height, which makes the picture 100 by 80.
    EXPECT_EQ(RecordUntil(SIGINT, {"--display=1", "--origin=160,0", "--crop=20,10,100,80", "--fps=10",
                                   "--quality=higher", "--microphone=Microphone"}),
              0);
    EXPECT_THAT(output, testing::ContainsRegex("Recorded " + file.string() + ": [0-9.]+ s, [0-9]+ kB\n$"));
    EXPECT_EQ(DecodeErrors(file), "");
    const RgbPicture picture = DecodePictures(file).back();
    EXPECT_EQ(std::pair(picture.width, picture.height), std::pair(100, 80));
    EXPECT_LT(Distance(picture.At(40, 30), kCursor), 40) << picture.At(40, 30);
    const Sound recorded = DecodeSound(file);
    EXPECT_NEAR(recorded.LevelAt(440), 0.2, 0.03);
    EXPECT_NEAR(recorded.LevelAt(1500), 0.2, 0.03);
    EXPECT_THAT(RunTool(Host({"repair", file})), HasSubstr("nothing to repair"));
}

TEST(SampleHostDisplays, PlaceTheCursorOnEachDisplayWhereverTheMainOneLies) {
    constexpr Rgb kCursor{255, 255, 0};
    XServer screen(1280, 720);
    const SoundServer sound;
    const TempFolder folder;
    screen.DrawPatches();
    screen.SetCursor(16, kCursor);
    // The main display right of a smaller one, as a laptop beside a larger screen often is.
    screen.Arrange({{480, 0, 800, 720}, {0, 0, 480, 720}});
    const struct {
        int display;
        int pointerX, pointerY;  ///< On the root window.
        int x, y;                ///< In the recorded picture.
    } cases[] = {{0, 880, 300, 400, 300}, {1, 200, 500, 200, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        screen.MovePointer(c.pointerX, c.pointerY);
        const fs::path file = folder / ("display" + std::to_string(c.display) + ".mov");
        RunTool(Host({"record", file, "--display=" + std::to_string(c.display), "--seconds=1", "--no-sound"}));
        const RgbPicture picture = DecodePictures(file).back();
        EXPECT_EQ(picture.width, c.display == 0 ? 800 : 480);
        EXPECT_LT(Distance(picture.At(c.x, c.y), kCursor), 40) << picture.At(c.x, c.y);
        // The cursor is 16 pixels wide, so a point 20 pixels to the right is outside it unless it
        // was drawn enlarged.
        EXPECT_GT(Distance(picture.At(c.x + 20, c.y), kCursor), 40) << "the cursor is larger than it should be";
    }
}

TEST_F(SampleHost, RepairsARecordingThatWasKilled) {
    // A process ended by a signal is reported as 128 plus its number, here 137.
    EXPECT_EQ(RecordUntil(SIGKILL), 128 + SIGKILL);
    // Shows that the file is really damaged; without this the repair below would prove nothing.
    EXPECT_NE(DecodeErrors(file), "");

    const fs::path index = file.string() + ".midx";
    // Without its index the recording cannot be repaired, and the host has to say so. The refused
    // attempt must also leave the recording as it was, since the repair after it has to succeed.
    fs::rename(index, folder / "aside");
    ExpectOneLineFailure({"repair", file}, "put .*midx back");
    fs::rename(folder / "aside", index);

    EXPECT_THAT(RunTool(Host({"repair", file})), HasSubstr("Repaired " + file.string()));
    EXPECT_EQ(DecodeErrors(file), "");
    // The host had shown 0:02 before it was killed, so more than a second of picture and sound
    // must survive.
    EXPECT_GT(ProbePackets(file, "v:0").back().time, 1);
    EXPECT_GT(DecodeSound(file).Seconds(), 1);
}

TEST_F(SampleHost, SaysWhatBecameOfARecordingRenamedWhileItRecordsOrHeldByAnother) {
    Process host(Host({"record", file, "--seconds=2", "--no-sound"}));
    ASSERT_TRUE(WaitUntil([&] { return host.Output().find("Recording 0:01") != std::string::npos; })) << host.Errors();
    const fs::path moved = folder / "moved.mov";
    // The host goes on writing through its open file, so the recording ends up whole under the new
    // name and the exit status stays 0.
    fs::rename(file, moved);
    EXPECT_EQ(host.Wait(), 0) << host.Errors();
    EXPECT_THAT(host.Output(), HasSubstr("but " + file.string() + " was renamed or deleted while it was recorded"));
    EXPECT_EQ(DecodeErrors(moved), "");

    // flock accepts a descriptor opened for reading. The lock belongs to this open file and goes
    // when `held` is closed.
    const int held = open(moved.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ExpectOneLineFailure({"repair", moved}, "being written or repaired by another program");
    close(held);
    // A write lock through fcntl needs a descriptor open for writing. On Linux this kind of lock
    // and that of flock do not see each other, so the host has to notice both.
    const int repairing = open(moved.c_str(), O_RDWR | O_CLOEXEC);
    // The word `struct` is needed because the function flock hides the type of that name. With
    // start and length zero the lock covers the whole file.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(repairing, F_OFD_SETLK, &whole), 0);
    ExpectOneLineFailure({"repair", moved}, "being written or repaired by another program");
    close(repairing);

    // An index that holds no more than stray text must not keep a complete recording from being
    // recognized as such.
    WriteText(moved.string() + ".midx", "left over");
    EXPECT_THAT(RunTool(Host({"repair", moved})), HasSubstr("is complete; there was nothing to repair"));
}

TEST_F(SampleHost, OverwritesOnlyWhenToldTo) {
    WriteText(file, "last week's lecture");
    ExpectOneLineFailure({"record", file, "--seconds=0.5"}, "--overwrite");
    // The refusal must come before the file is opened for writing, or the old text would be gone.
    EXPECT_EQ(ReadText(file), "last week's lecture");

    RunTool(Host({"record", file, "--seconds=0.5", "--overwrite", "--no-sound"}));
    EXPECT_EQ(DecodeErrors(file), "");
    // Without sound the movie has no audio track at all, so the probe finds nothing to name.
    EXPECT_EQ(ProbeStream(file, "a:0", "codec_name"), "");
}

TEST_F(SampleHost, SaysInOneLineWhatToDoAboutAFailure) {
    ExpectOneLineFailure({}, "--help");
    ExpectOneLineFailure({"record", file, "--quality=best"}, "--help");
    ExpectOneLineFailure({"record", file}, "DISPLAY", {"DISPLAY="});
    ExpectOneLineFailure({"record", file}, "--no-sound", {"PULSE_SERVER=unix:/nowhere"});
    ExpectOneLineFailure({"record", file, "--crop=5,5,0,9"}, "crop is empty");
    ExpectOneLineFailure({"record", file, "--microphone=Lapel"}, "capture-host devices");
    ExpectOneLineFailure({"record", folder / "missing/a.mov"}, "choose a folder");
    ExpectOneLineFailure({"repair", file}, "check the name");
    // None of the refused runs above may leave a file behind, not even those that had a valid file
    // name.
    EXPECT_TRUE(fs::is_empty(folder.Path()));

    // Only a file can be a recording.
    const fs::path pipe = folder / "pipe.mov", link = folder / "link.mov";
    // Opening a pipe can block until another program opens its other end, so the host has to look
    // at the kind of file first.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The index is there so that the pipe cannot be turned away merely for lacking one.
    WriteText(pipe.string() + ".midx", "an index");
    // The target does not exist, so the link itself can be seen but not followed.
    fs::create_symlink(folder / "gone.mov", link);
    ExpectOneLineFailure({"repair", folder.Path()}, "is not a recording");
    ExpectOneLineFailure({"repair", pipe}, "is not a recording");
    ExpectOneLineFailure({"repair", link}, "leads nowhere");
}

TEST(Readme, ShowsTheHostThatTheBuildCompiles) {
    const fs::path source = SOURCE_DIR;
    // The example must appear in the text character for character; a change to one needs the same
    // change in the other.
    EXPECT_THAT(ReadText(source / "README.md"), HasSubstr(ReadText(source / "Examples/Minimal/Minimal.cpp")));
}

}  // namespace
