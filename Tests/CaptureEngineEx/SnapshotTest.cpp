#include <sys/stat.h>

#include <future>

#include "Common/Files/File.h"
#include "Common/Text/Utf8.h"
#include "Tests/CaptureEngineEx/EngineFixture.h"
#include "Tests/Support/FileSizeLimit.h"

namespace {

Recorder::Message Written(int id) {
    return {CAPTURE_MESSAGE_SNAPSHOT_SUCCESS, id};
}

Recorder::Message NotWritten(int id) {
    return {CAPTURE_MESSAGE_SNAPSHOT_FAILED, id};
}

TEST(Snapshot, EachFileTypeShowsTheSourcesColours) {
    const struct {
        uint32_t pixels, codec;
        NLEScreenRecordingStreamType type;
    } cases[] = {
        {FourCC("YV12"), FourCC("C264"), RECORD_TYPE_DESKTOP}, {FourCC("YV12"), FourCC("C264"), RECORD_TYPE_WEBCAM},
        {FourCC("YUV2"), FourCC("CVTB"), RECORD_TYPE_DESKTOP}, {FourCC("NV12"), FourCC("CVTB"), RECORD_TYPE_DESKTOP},
        {FourCC("MJPG"), FourCC("C264"), RECORD_TYPE_WEBCAM},
    };
    for (const auto& c : cases) {
        TrackRecorder recorder;
        const auto source = StillSource(c.pixels, c.type);
        ASSERT_EQ(recorder.Add(source, VideoSetting(c.codec)), S_OK);
        ASSERT_EQ(recorder->Start(), S_OK);
        for (const char* name : {"Bild ü.jpg", "a.bmp", "a.png"}) {
            SCOPED_TRACE(testing::Message() << "case " << &c - cases << ", " << name);
            ASSERT_EQ(recorder.Snapshot(source, recorder.Beside(name), 5), S_OK);
            ExpectPatches(DecodePictures(recorder.Beside(name)).at(0));
        }
        ASSERT_EQ(recorder->Stop(), S_OK);
        EXPECT_THAT(recorder.SnapshotResults(), ElementsAre(Written(0), Written(0), Written(0)));
        EXPECT_EQ(ReadText(recorder.Beside("a.bmp")).substr(0, 2), "BM");
        EXPECT_EQ(ReadText(recorder.Beside("a.png")).substr(1, 3), "PNG");
        if (c.pixels == FourCC("MJPG")) {
            EXPECT_EQ(ReadBytes(recorder.Beside("Bild ü.jpg")), recorder.Track().Packets().at(0).bytes);
        }
    }
}

TEST(Snapshot, OneThatFailsLeavesNoFile) {
    TrackRecorder recorder;
    const auto source = StillSource();
    ASSERT_EQ(recorder.Add(source, VideoSetting(FourCC("C264"))), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    {
        const FileSizeLimit fullDisk(100);
        for (const char* name : {"a.jpg", "a.bmp", "a.png"}) {
            ASSERT_EQ(recorder.Snapshot(source, recorder.Beside(name), 5), S_OK);
            EXPECT_FALSE(fs::exists(recorder.Beside(name))) << name;
        }
    }
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_THAT(recorder.SnapshotResults(), ElementsAre(NotWritten(0), NotWritten(0), NotWritten(0)));
}

TEST(Snapshot, IsWrittenToAnyPathThatItTakes) {
    TrackRecorder recorder;
    const auto source = StillSource();
    ASSERT_EQ(recorder.Add(source, VideoSetting(FourCC("C264"))), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    const TempFolder folder;
    std::vector<Recorder::Message> expected;
    for (const HostPath& c : PathsAtTheLimits(folder.Path(), ".png")) {
        SCOPED_TRACE(c.what);
        const auto snapshots = Query<ICaptureSnapshot>(recorder.Engine());
        ASSERT_EQ(snapshots->Snapshot(Query<IUnknown>(source).Get(), c.path.c_str(), 0, 1, 0), S_OK);
        expected.push_back(c.isTaken ? Written(0) : NotWritten(0));
        if (c.isTaken) ExpectPatches(DecodePictures(ToUtf8(c.path)).at(0));
    }
    ASSERT_EQ(recorder->Stop(), S_OK);
    EXPECT_EQ(recorder.SnapshotResults(), expected);
}

TEST(Snapshot, IsWrittenBesideItsPathAndLeavesWhatStoodThereIfItFails) {
    TrackRecorder recorder;
    const auto source = StillSource();
    ASSERT_EQ(recorder.Add(source, VideoSetting(FourCC("C264"))), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    const fs::path earlier = recorder.Beside("earlier.jpg"), pipe = recorder.Beside("pipe.jpg"),
                   device = recorder.Beside("device.png"), nowhere = recorder.Beside("nowhere.bmp"),
                   chosen = recorder.Beside("chosen.jpg"), link = recorder.Beside("link.jpg"),
                   held = recorder.Beside("recording.png");
    WriteText(earlier, "an earlier picture");
    // A recording that a host has named like a picture, still being written.
    WriteText(held, "a recording");
    bool isBusy = false;
    const File writer = File::Hold(Wide(held), File::kUpdate, isBusy);
    ASSERT_TRUE(writer);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", device);
    fs::create_symlink(recorder.Beside("elsewhere.bmp"), nowhere);
    WriteText(chosen, "the host's older picture");
    fs::create_symlink(chosen, link);
    {
        const FileSizeLimit fullDisk(100);
        ASSERT_EQ(recorder.Snapshot(source, earlier), S_OK);
    }
    // A pipe must neither hold the picture thread nor keep Stop from returning.
    for (const fs::path& path : {pipe, device, nowhere, held, link}) ASSERT_EQ(recorder.Snapshot(source, path), S_OK);
    ASSERT_EQ(recorder->Stop(), S_OK);

    EXPECT_THAT(recorder.SnapshotResults(),
                ElementsAre(NotWritten(0), NotWritten(0), NotWritten(0), NotWritten(0), NotWritten(0), Written(0)));
    EXPECT_EQ(ReadText(earlier), "an earlier picture");
    EXPECT_EQ(ReadText(held), "a recording");
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(device) && fs::is_symlink(nowhere) && fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(recorder.Beside("elsewhere.bmp")));
    ExpectPatches(DecodePictures(chosen).at(0));  // Through the link that the host chose.
    for (const auto& entry : fs::directory_iterator(recorder.Beside(""))) EXPECT_NE(entry.path().extension(), ".part");
}

TEST(Snapshot, ResultsReachTheHostInOrderFromAnyStreamAndInAPause) {
    TrackRecorder recorder;
    const auto first = StillSource();
    const auto second = StillSource();
    const auto sound = SoundSource();
    ASSERT_EQ(recorder.Add(sound, AudioSetting()), S_OK);
    for (const auto& source : {first, second})
        ASSERT_EQ(recorder.Add(source, VideoSetting(FourCC("C264"), 0.001)), S_OK);
    EXPECT_EQ(recorder.Snapshot(first, recorder.Beside("a.jpg")), S_FALSE) << "not recording yet";
    ASSERT_EQ(recorder->Start(), S_OK);
    ASSERT_TRUE(recorder.WaitForRecorded(0));
    ASSERT_TRUE(WaitUntil([&] { return second->locks > 0; }));  // Its next picture is due in a quarter of an hour.
    recorder->Pause();

    fs::create_symlink("/dev/full", recorder.Beside("full.jpg"));
    fs::create_directory(recorder.Beside("a.png"));
    std::vector<Recorder::Message> expected;
    for (const std::string& name : std::vector<std::string>{"a.JPG", "a.gif", "a.png/shot", "no/a.jpg", "full.jpg"}) {
        expected.push_back(NotWritten(static_cast<int>(expected.size()) + 1));
        EXPECT_EQ(recorder.Snapshot(second, recorder.Beside(name), expected.back().param, false), S_OK);
    }
    const auto snapshots = Query<ICaptureSnapshot>(recorder.Engine());
    const std::wstring path = Wide(recorder.Beside("b.jpg"));
    EXPECT_EQ(snapshots->Snapshot(second->Older(), path.c_str(), 6, 0, 0), S_OK) << "any face names the stream";
    EXPECT_EQ(snapshots->Snapshot(second->Ex(), path.c_str(), 7, 1, 0), S_OK);
    EXPECT_EQ(snapshots->Snapshot(first->Ex(), (std::wstring(1024, L'/') + path).c_str(), 8, 0, 0), S_OK);
    EXPECT_EQ(snapshots->Snapshot(first->Ex(), nullptr, 9, 0, 0), S_OK);
    EXPECT_EQ(snapshots->Snapshot(sound->Ex(), path.c_str(), 10, 0, 0), S_FALSE);
    EXPECT_EQ(snapshots->Snapshot(nullptr, path.c_str(), 11, 0, 0), S_FALSE);
    recorder->Stop();

    expected.insert(expected.end(), {Written(6), Written(0), NotWritten(8), NotWritten(9)});
    EXPECT_EQ(recorder.SnapshotResults(), expected);
    EXPECT_THAT(recorder.RecordTimes(), ElementsAre(0)) << "from the sound alone";
}

TEST(Snapshot, NobodyWaitsForeverForAPictureThatDoesNotCome) {
    ManualClock clock;
    TrackRecorder recorder;
    const auto dead = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("YV12"), kWidth, kHeight));
    const auto unstarted = StillSource();
    unstarted->startResult = E_FAIL;
    for (const auto& source : {dead, unstarted}) ASSERT_EQ(recorder.Add(source, VideoSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    const fs::path path = recorder.Beside("a.jpg");

    EXPECT_EQ(recorder.Snapshot(unstarted, path), S_OK);
    EXPECT_EQ(recorder.Snapshot(dead, path, 1, false), S_OK);
    const auto waited = std::async([&] { recorder.Snapshot(dead, path); });
    EXPECT_TRUE(WaitUntil([&] {
        clock.Run(500 * kMs);
        return waited.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_GE(clock.Now(), ManualClock::kStart + 2000 * kMs);

    EXPECT_EQ(StopOn(clock, recorder), E_FAIL) << "nothing was recorded";
    EXPECT_THAT(recorder.SnapshotResults(), ElementsAre(NotWritten(0), NotWritten(0), NotWritten(1)));
}

}  // namespace
