/*
 * Tests how a click's sound file is loaded and how the click source plays it. The first test
 * checks the conversion to the wanted format, the second compares the source's output sample by
 * sample under a manual clock, and the third checks the log and the results when there is no
 * usable file or no clock.
 */
#include <gmock/gmock.h>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/SoundFile.h"
#include "ScreenCapture/CaptureAudioMixer/CMACCursorSoundCapture.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/Sound.h"

namespace {

using Samples = std::vector<int16_t>;

constexpr int64_t kFrameNs = 50 * kNanosecondsPerMillisecond;
// Samples of both channels together: 50 ms at 44100 Hz is 2205 a channel, times 2.
constexpr size_t kFrameSamples = 4410;

TEST(SoundFile, IsConvertedWholeFromTheFirstAudioStream) {
    const TempFolder folder;
    // The tone is stored at 8000 Hz, so loading it has to resample. The second file puts a video
    // stream ahead of the audio, so taking stream 0 blindly would fail.
    Sound::Tone(8000, 440, 0.5, 1.0).WriteWave(folder / "low.wav");
    RunTool({"ffmpeg", "-f", "lavfi", "-i", "color=s=16x16:d=0.2", "-i", folder / "low.wav", "-c:v", "mjpeg", "-c:a",
             "flac", folder / "video first.mkv"});

    for (const char* name : {"low.wav", "video first.mkv"}) {
        const auto file = SoundFile::Load(Wide(folder / name), {44100, 2});
        const auto sound = Sound::FirstChannel(44100, 2, file.samples);
        // One second of sound has to give one second at the new rate; a tail lost in the resampler
        // would make it shorter.
        EXPECT_NEAR(sound.samples.size(), 44100, 1) << name;
        EXPECT_GT(sound.LevelAt(440), 0.3) << name;
        // The edges are left out, since the tone's start and end are breaks of their own.
        EXPECT_LT(sound.Between(0.01, 0.99).LargestBreak(440), 0.001) << name;
    }
}

TEST(ClickSource, PlaysTheSoundFromItsStartAtEveryClick) {
    const TempFolder folder;
    // At 70 ms the sound is longer than a 50 ms frame, so it crosses a frame's border and is still
    // playing when the second click comes.
    const auto click = Sound::Tone(44100, 1010, 0.5, 0.07);
    click.WriteWave(folder / "click.wav", 2);
    ManualClock clock;
    const auto source = MakeComponent<CMACCursorSoundCapture>();
    source->AddClickVoiceFile(Wide(folder / "click.wav").c_str());
    ASSERT_EQ(source->Init(), S_OK);
    source->Start();
    for (const bool clicked : {true, true, false, false}) {
        // The source must be asleep before the click, so that the click falls into a known frame.
        clock.WaitForSleepers();
        if (clicked) source->CursorClick();
        clock.Run(kFrameNs);
    }
    // The source's thread sleeps on this clock, and the stop below would wait for it.
    clock.LetSleepersGo();
    source->Control(CAPTURESTREAM_CONTROL_STOP, nullptr);

    Samples heard;
    for (int i = 0; i < 5; ++i) {
        const LockedFrame frame(*source);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->pts, ToTicks(ManualClock::kStart + i * kFrameNs));
        heard.insert(heard.end(), SamplesOf(*frame).begin(), SamplesOf(*frame).end());
    }
    const Samples sound = click.Interleaved(2);
    Samples expected(5 * kFrameSamples);
    std::ranges::copy(sound, &expected[kFrameSamples]);
    // Overwrites the rest of the first sound: a new click restarts the sound and does not mix with
    // the old one. The first is thus heard for 2205 samples a channel, the second for all 3087.
    std::ranges::copy(sound, &expected[2 * kFrameSamples]);
    EXPECT_EQ(heard, expected);
}

TEST(ClickSource, SaysWhyAFileGivesNoSound) {
    const TempFolder folder;
    WriteText(folder / "text", "no sound");
    RunTool({"ffmpeg", "-f", "lavfi", "-i", "color=s=16x16", "-frames:v", "1", folder / "picture.png"});
    // The files fail at successive stages: not found, not readable as media, and readable but
    // without audio. Init succeeds in each case, so a bad file does not prevent a recording.
    for (const auto& [name, reason] : {std::pair{"missing.wav", "Wave File Not Exist"},
                                       {"text", "avformat_open_input Failed"},
                                       {"picture.png", "Find Audio Stream And Decoder Failed"}}) {
        const LogWatch log;
        const auto source = MakeComponent<CMACCursorSoundCapture>();
        source->AddClickVoiceFile(Wide(folder / name).c_str());
        EXPECT_EQ(source->Init(), S_OK);
        EXPECT_TRUE(log.Has(std::string("[MACCursor-Sound] Error: LoadWave ") + reason)) << log.Text();
    }

    // Without a clock there is no pacing, and here Init does fail.
    const MissingClock noClock;
    EXPECT_EQ(MakeComponent<CMACCursorSoundCapture>()->Init(), E_FAIL);
}

}  // namespace
