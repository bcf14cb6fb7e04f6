/*
 * Records short movies through PlugInRecording and reads the finished file back with the probe and
 * decode helpers, so what is judged is what a player would find. MovieParam describes a movie with
 * sound and Record feeds it at an even pace; tests that need odd stamps or late parameter sets
 * drive a PlugInRecording themselves. The file is read only after the close, whose result is
 * checked first.
 */
#include <gtest/gtest.h>

#include "Interface/Exports.h"
#include "Tests/PlugIns/PlugInFixture.h"
#include "Tests/Support/FileSizeLimit.h"
#include "Tests/Support/Log.h"

namespace {

// VideoParam fills in "C264", which is then replaced. The code set here reaches the container's
// lookup and the parameters, while PlugInRecording still opens its "C264" encoder.
EncodeParam MovieParam(uint32_t audioCodec) {
    EncodeParam param = AudioParam(audioCodec, 48000, 2);
    param.video = VideoParam(64, 48, 10).video;
    param.video.fourcc = FourCC("VTYV");
    return param;
}

/// Three seconds, ten pictures in each.
int32_t Record(const fs::path& path, const EncodeParam& param) {
    // A block of 0.1 s of sound goes with each picture, 0.1 s apart, so the sound has no gaps. At
    // 1000 Hz a block holds 100 whole waves, and the blocks join without a click.
    PlugInRecording recording(path, param);
    const auto tone = Sound::Tone(48000, 1000, 0.5, 0.1).Interleaved(2);
    for (int i = 0; i < 30; ++i) {
        recording.AddPicture(NoisePicture(64, 48, 0), i * kTicksPerSecond / 10);
        // With noAudio set, PlugInRecording has opened no sound encoder for AddSound to use.
        if (!param.noAudio) recording.AddSound(tone, i * kTicksPerSecond / 10);
    }
    return recording.Close();
}

TEST(ContainerPlugIn, WritesAMovieThatPlaysAndCanBeSoughtWithoutAWordOnStandardError) {
    for (const uint32_t codec : {FourCC("AAC "), FourCC("MP3 ")}) {
        const TempFolder folder;
        const fs::path path = folder / "pipe:Vorlesung ü.mp4";
        testing::internal::CaptureStderr();
        const int32_t result = Record(path, MovieParam(codec));
        // The capture ends before the result is asserted: a failed ASSERT returns at once, and
        // would leave standard error captured.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(result, S_OK);

        EXPECT_EQ(DecodeErrors(path), "");
        EXPECT_NEAR(DecodeSound(path).LevelAt(1000), 0.5, 0.03);
        EXPECT_EQ(DecodePictures(path).size(), 30U);
        const auto packets = ProbePackets(path, "v:0");
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(packets[i].time, 0.1 * i, 1e-5);
            // Key frames come every two seconds, which at ten pictures a second makes pictures 0
            // and 20 of the 30.
            EXPECT_EQ(packets[i].isKey, i % 20 == 0) << i;
        }
    }
}

TEST(ContainerPlugIn, HasNoSoundTrackWhenTheEngineSaysSo) {
    const TempFolder folder;
    EncodeParam param = MovieParam(FourCC("AAC "));
    param.noAudio = 1;
    // The codec stays set, so noAudio alone must keep the track out, and the useless rate must not
    // stop the file from being made.
    param.audio.sampleRate = 0;
    ASSERT_EQ(Record(folder / "a.mov", param), S_OK);
    EXPECT_EQ(ProbeStream(folder / "a.mov", "a:0", "codec_name"), "");
    EXPECT_EQ(DecodeErrors(folder / "a.mov"), "");
}

TEST(ContainerPlugIn, KeepsAPictureThatIsStampedOutOfOrder) {
    const TempFolder folder;
    PlugInRecording recording(folder / "a.mov", VideoParam(64, 48));
    // One stamp comes twice and one goes back, and still all five pictures must be in the file.
    for (const int second : {0, 1, 1, 0, 2})
        recording.AddPicture(NoisePicture(64, 48, second), second * kTicksPerSecond);
    ASSERT_EQ(recording.Close(), S_OK);
    EXPECT_EQ(DecodePictures(folder / "a.mov").size(), 5U);
}

TEST(ContainerPlugIn, TakesParameterSetsThatComeJustBeforeTheCloseOrFailsTheFile) {
    for (const int pictures : {30, 513}) {
        SCOPED_TRACE(pictures);
        const TempFolder folder;
        PlugInRecording recording(folder / "a.mov", MovieParam(FourCC("AAC ")), true);
        const auto tone = Sound::Tone(48000, 1000, 0.5, 0.1).Interleaved(2);
        for (int i = 0; i < pictures; ++i) {
            recording.AddPicture(NoisePicture(64, 48, 0), i * kTicksPerSecond / 10);
            recording.AddSound(tone, i * kTicksPerSecond / 10);
        }
        const LogWatch log;
        if (pictures > 512) {
            // Held back no longer, they were written without: a movie that would not play.
            EXPECT_EQ(recording.Close(), E_FAIL);
            EXPECT_TRUE(log.Has("[Container] Error: the parameter sets came after the pictures that needed them"));
        } else {
            ASSERT_EQ(recording.Close(), S_OK);
            EXPECT_EQ(DecodeErrors(folder / "a.mov"), "");
            EXPECT_EQ(DecodePictures(folder / "a.mov").size(), 30U);
        }
    }
}

TEST(ContainerPlugIn, ReportsAFileThatCannotBeCreatedOrWritten) {
    const EncodeParam param = MovieParam(FourCC("AAC "));
    const FileFormatItem* container = FindFileFormat(nullptr, FourCC("CMP4"), 0, 0, nullptr, nullptr);
    EXPECT_EQ(container->fnCreateFile(L"/no/such/folder/a.mov", &param), nullptr);
    EXPECT_EQ(container->fnCreateFile(nullptr, &param), nullptr);

    const TempFolder folder;
    // Declared after the folder, the limit is lifted before the folder is removed.
    const FileSizeLimit fullDisk(20'000);
    EXPECT_LT(Record(folder / "a.mov", param), 0);
}

}  // namespace
