/*
 * Records made-up streams through the FFmpeg multiplexer into several containers and reads the
 * files back to check their packets, times, configurations and side data. `Create` sets up a
 * plugin and hands out its multiplexer, and `Record` writes streams through one and returns the
 * result of closing it. The container follows from the four-character code and not from the
 * extension of `m_path`, so a test can write one format after another to the same path.
 */
#include <gmock/gmock.h>

#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"
#include "ScreenCapture/CaptureMuxer/CFFCaptureMuxer.h"
#include "ScreenCapture/CaptureMuxer/CLocalFileMuxerMgr.h"
#include "Tests/Support/EncodedStream.h"
#include "Tests/Support/FileSizeLimit.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Probe.h"

namespace {

constexpr uint32_t kH264 = FourCC("C264");
constexpr uint32_t kJpeg = FourCC("MJPG");
constexpr uint32_t kAac = FourCC("AAC ");
constexpr uint32_t kMp3 = FourCC("MP3 ");
constexpr uint32_t kPcm = FourCC("S16L");

class FfmpegMuxer : public testing::Test {
protected:
    // The plugin's pointer ends with this function; the returned interface holds a reference of
    // its own to the same object and keeps it alive.
    static ComPtr<ICaptureMultiplexer> Create(uint32_t container, const fs::path& path) {
        ComPtr<ICaptureMuxerPlugin> plugin;
        EXPECT_EQ(CreateCaptureMuxerPlugin(plugin.Put()), S_OK);
        plugin->SetOutputFormat(container);
        plugin->SetOutputFile(Wide(path).c_str());
        EXPECT_EQ(plugin->ConfigSetting(), S_FALSE);
        return Query<ICaptureMultiplexer>(plugin);
    }

    HRESULT Record(uint32_t container, const EncodedStreams& streams) {
        const auto muxer = Create(container, m_path);
        WriteStreams(*muxer, streams);
        // The only result that is passed on, so a write that failed earlier has to be reported
        // here as well.
        return muxer->Close();
    }

    /// Each packet is there, as far from the first as it was stamped.
    void ExpectTimes(const EncodedStream& stream, const std::string& name) const {
        const auto packets = ProbePackets(m_path, name);
        ASSERT_EQ(packets.size(), stream.packets.size()) << name;
        for (size_t i = 0; i < packets.size(); ++i) {
            // Stamps count units of 100 nanoseconds, so 333'333 becomes 0.0333 seconds. Both sides
            // are taken from the first packet, which leaves out any offset at which a container
            // starts.
            const double expected = 1e-7 * (stream.packets[i].pts - stream.packets[0].pts);
            ASSERT_NEAR(packets[i].time - packets[0].time, expected, 0.001) << name << " packet " << i;
        }
    }

    TempFolder m_folder;
    fs::path m_path = m_folder / "take.bin";
};

// A `video` of 0 stands for a file with sound only.
struct Combination {
    uint32_t container, video, audio;
};

class FfmpegMuxerCombination : public FfmpegMuxer, public testing::WithParamInterface<Combination> {};

TEST_P(FfmpegMuxerCombination, PlaysWithEveryPacketAtItsTime) {
    const auto [container, videoCodec, audioCodec] = GetParam();
    const auto audio = EncodedStream::Audio(audioCodec, 1, 44100);
    const auto video = EncodedStream::Video(videoCodec ? videoCodec : kH264, 25);
    ASSERT_EQ(Record(container, videoCodec ? EncodedStreams{&video, &audio} : EncodedStreams{&audio}), S_OK);

    EXPECT_EQ(DecodeErrors(m_path), "");
    const Sound sound = DecodeSound(m_path);
    EXPECT_NEAR(sound.LevelAt(EncodedStream::kToneFrequency), EncodedStream::kToneLevel, 0.05);
    // Accepts 0.999 to 1.061 seconds. Coded sound is filled up to whole frames, 1024 samples or
    // about 23 milliseconds for AAC, so it may run past its one second.
    EXPECT_NEAR(sound.Seconds(), 1.03, 0.031);
    // Readers cut plain samples into packets as they please.
    if (audioCodec != kPcm) ExpectTimes(audio, "a:0");
    if (videoCodec) ExpectTimes(video, "v:0");
}

INSTANTIATE_TEST_SUITE_P(
    All, FfmpegMuxerCombination,
    testing::Values(Combination{FourCC("CMP4"), kH264, kAac}, Combination{FourCC("CMP4"), kJpeg, kMp3},
                    Combination{FourCC("SMP4"), kH264, kPcm}, Combination{FourCC("M4A "), kH264, kAac},
                    Combination{FourCC("FLV "), kH264, kAac}, Combination{FourCC("FLV "), kH264, kMp3},
                    Combination{FourCC("FLV "), kH264, kPcm}, Combination{FourCC("AVI "), kH264, kAac},
                    Combination{FourCC("AVI "), kH264, kMp3}, Combination{FourCC("AVI "), kJpeg, kPcm},
                    Combination{FourCC("MP3 "), 0, kMp3}, Combination{FourCC("WAV "), 0, kMp3},
                    Combination{FourCC("WAV "), 0, kPcm}));

TEST_F(FfmpegMuxer, RoundsTimesToAviFramesAndCutsThemToFlvMilliseconds) {
    auto video = EncodedStream::Video(kH264, 7);
    video.setting.param.frameRate = 30;
    const int frames[] = {0, 1, 2, 4, 5, 7, 8};
    // The stamps fall a little short of whole frames, and frames 3 and 6 are missing. Frame 8 is
    // at 2'666'664 units, 7.99999 frames, which AVI must round to 8 as cutting would give 7. Frame
    // 2 is at 66.67 milliseconds, which FLV must cut to 66 where rounding would give 67.
    for (size_t i = 0; i < video.packets.size(); ++i) video.packets[i].pts = video.packets[i].dts = frames[i] * 333'333;

    ASSERT_EQ(Record(FourCC("AVI "), {&video}), S_OK);
    // AVI counts in whole frames here, so its time base is the length of one frame.
    EXPECT_EQ(ProbeStream(m_path, "v:0", "time_base"), "1/30");
    ExpectTimes(video, "v:0");

    ASSERT_EQ(Record(FourCC("FLV "), {&video}), S_OK);
    EXPECT_DOUBLE_EQ(ProbePackets(m_path, "v:0").at(2).time, 0.066);
}

TEST_F(FfmpegMuxer, PutsTheParameterSetsBeforeEachKeyFrameOfAvi) {
    // Some readers of AVI never look for them in the stream's header, where they stand too.
    const auto video = EncodedStream::Video(kH264, 25);
    // The parameter sets come once with the new stream, and once after `Open()` but before the
    // first packet. The file must turn out the same.
    for (const bool isLate : {false, true}) {
        const auto muxer = Create(FourCC("AVI "), m_path);
        ComPtr<ICaptureESStream> track;
        ASSERT_EQ(muxer->NewESStream(&video.setting, isLate ? nullptr : &video.extradata, track.Put()), S_OK);
        ASSERT_EQ(muxer->Open(), S_OK);
        if (isLate) track->SetExtradata(&video.extradata);
        for (const EncodedPacket& packet : video.packets) video.Write(*track, packet);
        ASSERT_EQ(muxer->Close(), S_OK);

        // What a key frame has to begin with: a four-byte H.264 start code, then the sequence
        // parameter set as the stream was given it.
        Bytes sequenceParameterSet{0, 0, 0, 1};
        sequenceParameterSet.insert(sequenceParameterSet.end(), video.extradata.Second().begin(),
                                    video.extradata.Second().end());
        AVPtr<AVFormatContext> input;
        ASSERT_EQ(OpenInput(Wide(m_path), input), 0);
        std::vector<bool> keyFrames, withParameterSets;
        for (const auto packet = NewPacket(); av_read_frame(input.get(), packet.get()) == 0;
             av_packet_unref(packet.get())) {
            keyFrames.push_back(packet->flags & AV_PKT_FLAG_KEY);
            // A packet shorter than the expected beginning is taken whole. It then compares
            // unequal and nothing is read past its end.
            const Bytes start(packet->data, packet->data + std::min<size_t>(packet->size, sequenceParameterSet.size()));
            withParameterSets.push_back(start == sequenceParameterSet);
        }
        // Makes the next check mean something, as two lists without a single key frame would match
        // too.
        EXPECT_EQ(std::count(keyFrames.begin(), keyFrames.end(), true), 3);
        // Compares in both directions: each key frame begins with the parameter set, and no other
        // frame does.
        EXPECT_EQ(withParameterSets, keyFrames) << isLate;
        EXPECT_EQ(DecodeErrors(m_path), "");
        EXPECT_EQ(PicturesThatGStreamerShows(m_path, {"avidemux", "h264parse"}), video.packets.size()) << isLate;
    }
}

TEST_F(FfmpegMuxer, KnowsTelevisionsFrameRates) {
    // Each row holds a rate and the length of one frame as a fraction of a second, so 29.97 gives
    // 1001/30000. A rate of 29.98 is no longer close enough to that and becomes 30, as 25.004
    // becomes 25. Zero falls back to 30, and 0.2 is raised to 1 instead of being rounded down to
    // nothing.
    const std::tuple<double, int, int> cases[] = {{30, 1, 30},    {29.97, 1001, 30000}, {23.976, 1001, 24000},
                                                  {29.98, 1, 30}, {59.94, 1001, 60000}, {25.004, 1, 25},
                                                  {0, 1, 30},     {0.2, 1, 1}};
    for (const auto& [rate, numerator, denominator] : cases) {
        EXPECT_EQ(std::pair(FixFrameRate(rate).num, FixFrameRate(rate).den), std::pair(numerator, denominator)) << rate;
    }
}

TEST_F(FfmpegMuxer, GivesEachChannelCountItsLayout) {
    // A wave file names the layout of more than two channels only.
    const std::pair<int, const char*> cases[] = {{3, "3.0(back)"}, {4, "4.0"}, {5, "5.0(side)"}, {6, "6.0"}};
    for (const auto& [channels, layout] : cases) {
        const auto audio = EncodedStream::Audio(kPcm, 0.1, 8000, channels);
        ASSERT_EQ(Record(FourCC("WAV "), {&audio}), S_OK);
        EXPECT_EQ(ProbeStream(m_path, "a:0", "channel_layout"), layout) << channels;
    }
}

TEST_F(FfmpegMuxer, TakesConfigurationsThatComeAfterOpen) {
    for (const uint32_t container : {FourCC("CMP4"), FourCC("FLV "), FourCC("AVI ")}) {
        SCOPED_TRACE(ToUtf8(FourCCText(container)));
        const LogWatch log;
        const auto muxer = Create(container, m_path);
        // AVI has no place for AAC's.
        const uint32_t sound = container == FourCC("AVI ") ? kMp3 : kAac;
        const EncodedStream streams[] = {EncodedStream::Audio(sound, 0.2), EncodedStream::Video(kH264, 5)};
        ComPtr<ICaptureESStream> tracks[2];
        // Neither stream has its configuration yet, and `Open()` must succeed all the same.
        for (const int i : {0, 1}) ASSERT_EQ(muxer->NewESStream(&streams[i].setting, nullptr, tracks[i].Put()), S_OK);
        ASSERT_EQ(muxer->Open(), S_OK);
        // In reverse order: the picture gets its configuration and all its packets while the sound
        // still has none. Those packets must survive until the sound is ready too.
        for (const int i : {1, 0}) {
            tracks[i]->SetExtradata(&streams[i].extradata);
            for (const auto& packet : streams[i].packets) streams[i].Write(*tracks[i], packet);
        }
        ASSERT_EQ(muxer->Close(), S_OK);

        EXPECT_EQ(DecodeErrors(m_path), "");
        // The picture was declared second, so the log must name it as stream 1, and only once for
        // the file.
        const OwnedExtradata& sets = streams[1].extradata;
        EXPECT_EQ(log.Count("[CFFCaptureMuxer]Writting h264 extradata:" + std::to_string(sets.size1 + sets.size2 + 8) +
                            " record type:" + std::to_string(sets.recordType) + " streamindex:1"),
                  1U);
    }
}

TEST_F(FfmpegMuxer, OffersAConfigurationThatCameAfterTheLastPacketAtClose) {
    const LogWatch log;
    const auto muxer = Create(FourCC("CMP4"), m_path);
    const auto sound = EncodedStream::Audio(kAac, 0.2);
    const auto video = EncodedStream::Video(kH264, 1);
    ComPtr<ICaptureESStream> pictures;
    ASSERT_EQ(muxer->NewESStream(&video.setting, nullptr, pictures.Put()), S_OK);
    const auto microphone = sound.AddTo(*muxer);
    ASSERT_EQ(muxer->Open(), S_OK);
    for (const auto& packet : sound.packets) sound.Write(*microphone, packet);
    // The picture never receives a packet, so no later write can pick its configuration up; only
    // `Close()` is left to do it.
    pictures->SetExtradata(&video.extradata);
    ASSERT_EQ(muxer->Close(), S_OK);

    const OwnedExtradata& sets = video.extradata;
    EXPECT_EQ(log.Count("[CFFCaptureMuxer]Writting h264 extradata:" + std::to_string(sets.size1 + sets.size2 + 8)), 1U)
        << log.Text();
    // The test before finds this part in the line when packets follow the configuration. At close
    // the line comes without it, which tells the two ways apart.
    EXPECT_FALSE(log.Has("record type:"));
    EXPECT_EQ(DecodeErrors(m_path), "");
}

TEST_F(FfmpegMuxer, AppendsTheSideDataToCmp4Only) {
    const auto video = EncodedStream::Video(kH264, 5);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"down", "up"});
    auto unknown = EncodedStream::Video(kH264, 5);
    // Only the code is changed, to one that names no codec; the packets are still good pictures.
    unknown.setting.param.fourcc = FourCC("what");

    ASSERT_EQ(Record(FourCC("SMP4"), {&keys, &unknown, &video}), S_OK);
    EXPECT_THAT(ReadText(m_path), testing::Not(testing::HasSubstr("CPTF")));

    ASSERT_EQ(Record(FourCC("CMP4"), {&keys, &unknown, &video}), S_OK);
    // The full disk test finds side data in this file after a failed close. After a successful one
    // it must be gone.
    EXPECT_FALSE(fs::exists(m_folder / "take.exf"));
    EXPECT_EQ(DecodePictures(m_path).size(), 5U) << "a track that cannot be written must not cost the others";
    const File file(Wide(m_path), File::kRead);
    const SideDataReader block(ReadLayout(file).value().sideData.value());
    // In the order in which the streams were added. The keys get 256 and the unknown stream -1; it
    // uses up no track number, so the picture is still 0.
    EXPECT_THAT(block.Tables().types,
                testing::ElementsAre(testing::FieldsAre(256, RECORD_TYPE_KEYBOARD), testing::FieldsAre(-1, testing::_),
                                     testing::FieldsAre(0, video.extradata.recordType)));
    EXPECT_EQ(block.IndexedRecords().size(), 2U);
}

TEST_F(FfmpegMuxer, WritesAllThatIsQueuedWhenClosedOrJustReleased) {
    auto audio = EncodedStream::Audio(kPcm, 0.01, 8000, 8);
    audio.packets.resize(1);
    // One 16-bit sample for each of the 8 channels, 16 bytes in all. Each write therefore adds
    // exactly one to the duration, and 20'000 writes must give 20000.
    audio.packets[0].bytes.resize(8 * sizeof(int16_t));
    for (const bool closes : {true, false}) {
        auto muxer = Create(FourCC("WAV "), m_path);
        const auto track = audio.AddTo(*muxer);
        ASSERT_EQ(muxer->Open(), S_OK);
        // Written as fast as the loop runs, so that packets may still be waiting in the queue at
        // the close or the release.
        for (int i = 0; i < 20'000; ++i) audio.Write(*track, audio.packets[0]);
        if (closes) {
            EXPECT_EQ(muxer->Close(), S_OK);
            // Closing twice is allowed and gives the same result.
            EXPECT_EQ(muxer->Close(), S_OK);
        }
        // Without a close before it, this release has to write out the queue itself. The track is
        // held separately and stays valid, so the write below must neither crash nor lengthen the
        // file.
        muxer.Reset();
        audio.Write(*track, audio.packets[0]);  // Dropped.
        EXPECT_EQ(ProbeStream(m_path, "a:0", "duration_ts"), "20000");
    }
}

TEST_F(FfmpegMuxer, IsWhatTheSelectorGivesForWave) {
    const auto selector = MakeComponent<CLocalFileMuxerMgr>();
    selector->SetOutputFile(FourCC("WAV "), Wide(m_path).c_str());
    ComPtr<ICaptureMultiplexer> muxer;
    ASSERT_EQ(selector->GetMultiplexer(muxer.Put()), S_OK);
    const auto audio = EncodedStream::Audio(kPcm, 0.1);
    WriteStreams(*muxer, {&audio});
    ASSERT_EQ(muxer->Close(), S_OK);
    // A wave file begins with these four letters. They show that the selector went by the code, as
    // the path ends in .bin.
    EXPECT_THAT(ReadText(m_path), testing::StartsWith("RIFF"));
}

TEST_F(FfmpegMuxer, DeletesAFileThatReceivedNoPacket) {
    auto audio = EncodedStream::Audio(kPcm, 0.1);
    audio.packets.clear();
    // A recording without packets is no failure for the caller, although its file is taken away
    // again.
    EXPECT_EQ(Record(FourCC("WAV "), {&audio}), S_OK);
    EXPECT_FALSE(fs::exists(m_path));

    // Through the host's link: the file goes, and the link that the host made stays.
    const fs::path link = m_folder / "link.wav";
    fs::create_symlink(m_path, link);
    // Something must stand behind the link, so that its absence at the end shows a deletion
    // through the link.
    WriteText(m_path, "older");
    const auto muxer = Create(FourCC("WAV "), link);
    WriteStreams(*muxer, {&audio});
    EXPECT_EQ(muxer->Close(), S_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(FfmpegMuxer, FailsToOpenWhatItCannotWriteAndLeavesOtherFilesAlone) {
    const auto audio = EncodedStream::Audio(kPcm, 0.1);
    const auto video = EncodedStream::Video(kH264, 1);
    WriteText(m_path, "older");
    // The third path is `m_path` with a long run of slashes before the file's name. The system
    // reads them as one, so it names the older file itself and only its length speaks against it.
    // The wave file with a picture fails because that container holds sound only.
    const struct {
        uint32_t container;
        fs::path path;
        const EncodedStream& stream;
    } cases[] = {
        {FourCC("what"), m_path, audio},
        {FourCC("WAV "), m_folder / "missing/a.wav", audio},
        {FourCC("WAV "), m_folder.Path().string() + std::string(kMaxPathCharacters, '/') + "take.bin", audio},
        {FourCC("WAV "), m_folder / "video.wav", video},
        {FourCC("FLV "), m_path, audio},  // The container refuses its sample rate: the older file stays.
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const auto muxer = Create(c.container, c.path);
        c.stream.AddTo(*muxer);
        EXPECT_EQ(muxer->Open(), E_FAIL);
        // Closing after a failed open succeeds, and must not delete the file at the path as it
        // does for a recording without packets.
        EXPECT_EQ(muxer->Close(), S_OK);
        EXPECT_EQ(ReadText(m_path), "older");
        // The older file is the only entry, so no refused case left a file of its own.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), {}), 1);
    }
}

TEST_F(FfmpegMuxer, ReportsAFullDiskAndKeepsWhatWasWritten) {
    const auto audio = EncodedStream::Audio(kPcm, 1);
    const auto marks = EncodedStream::Data(FourCC("mark"), RECORD_TYPE_MARK, {std::string(5000, 'm')});
    ASSERT_EQ(Record(FourCC("CMP4"), {&audio, &marks}), S_OK);
    // Measured on a run with room enough. The side data stands at the end of the file, so a limit
    // one byte lower strikes there, and half the size strikes among the samples.
    const auto fullSize = fs::file_size(m_path);

    // Among the samples, and in the side data's box.
    for (const auto room : {fullSize / 2, fullSize - 1}) {
        const LogWatch log;
        const FileSizeLimit fullDisk(room);
        EXPECT_EQ(Record(FourCC("CMP4"), {&audio, &marks}), E_FAIL);
        EXPECT_TRUE(log.Has("[CFFCaptureMuxer::Close] write Failed"));
        // The file is filled up to the limit exactly: whatever fitted is kept and not deleted
        // after the failure.
        EXPECT_EQ(fs::file_size(m_path), room);
        // The 5000 characters of the mark do not fit into the recording, so the separate file that
        // holds the side data must stay.
        EXPECT_GT(fs::file_size(m_folder / "take.exf"), 5000U);
    }
}

}  // namespace
