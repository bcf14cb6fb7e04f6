/*
 * Compares the boxes written for a finished movie, and the conversion of Annex B packets, with
 * bytes spelled out by hand. Most tests turn a list of sample entries into a sample table, write a
 * movie of one track from it and pick out a single box by its path. The offset test instead sends
 * packets through a stream writer and describes the track after each, since there the positions
 * come from the file being written.
 */
#include "ScreenCapture/CaptureMuxer/MovieBox.h"

#include "ScreenCapture/CaptureMuxer/AnnexB.h"
#include "ScreenCapture/CaptureMuxer/CMP4ESStreamWriter.h"
#include "Tests/CaptureMuxer/Recordings.h"

namespace {

constexpr _StreamEncodeSetting kVideo{
    AV_STREAM_TYPE_VIDEO, 0, {.fourcc = FourCC("MJPG"), .width = 640, .height = 480, .frameRate = 30}};

constexpr _StreamEncodeSetting Audio(uint32_t fourcc, int sampleRate) {
    return {
        AV_STREAM_TYPE_AUDIO, 0, {.fourcc = fourcc, .sampleRate = sampleRate, .channels = 2, .audioBitrate = 0x1F400}};
}

/// The movie box of one track, whose id is 3. The last sample is given `lastDuration`.
Bytes MovieOf(const _StreamEncodeSetting& setting, const std::vector<_MOVIentry>& entries, int32_t lastDuration = 0,
              const Bytes& decoderConfiguration = {}) {
    // The same `lastDuration` goes in with every entry, but it only shows in the last sample, as
    // the others last until the next one's time.
    SampleTable samples;
    for (const _MOVIentry& entry : entries) samples.Add(entry, lastDuration);
    return WriteMoov({0x11223344, {{3, setting, samples, {}, decoderConfiguration}}});
}

/// Without its version and flags. Empty if there is no such table.
Bytes Table(const Bytes& movie, const std::string& type) {
    // A missing box must be caught before the slice, which needs at least four bytes.
    const Bytes body = BoxBody(movie, "moov/trak/mdia/minf/stbl/" + type);
    return body.empty() ? body : Slice(body, 4);
}

TEST(MovieBox, AVideoTrackByteForByte) {
    // The first two samples touch (36 + 10 = 46), but the second ends at 66 and the third starts
    // at 99. That gap begins a new chunk, hence two offsets, 0x24 and 0x63, with two samples and
    // one.
    const Bytes movie = MovieOf(kVideo,
                                {{.pos = 36, .dts = 500, .size = 10, .cts = 0, .flags = 1},
                                 {.pos = 46, .dts = 600, .size = 20, .cts = 0x30},
                                 {.pos = 99, .dts = 700, .size = 30, .cts = 0x30, .flags = 1}},
                                0x38);
    // The track lasts until the last picture has been shown: 200 + 0x30 + 0x38.
    const Bytes matrix = Hex("00010000") + Bytes(12) + Hex("00010000") + Bytes(12) + Hex("40000000");
    // Times count from the first sample, so its 500 appears nowhere. There are 10,000,000 units
    // (0x989680) to the second, and 'stss' numbers the key frames from 1.
    EXPECT_EQ(BoxBody(movie, "moov/trak"),
              Hex("0000005c 'tkhd' 00000003 11223344 11223344 00000003 00000000 00000130") + Bytes(16) + matrix +
                  Hex("02800000 01e00000 000001e7 'mdia'"
                      "00000020 'mdhd' 00000000 11223344 11223344 00989680 00000130 55c4 0000"
                      "0000002d 'hdlr' 00000000 'mhlrvide' 00000000 00000000 00000000 0c 'VideoHandler'"
                      "00000192 'minf' 00000014 'vmhd' 00000001 00000000 00000000"
                      "0000002c 'hdlr' 00000000 'dhlrurl ' 00000000 00000000 00000000 0b 'DataHandler'"
                      "00000024 'dinf' 0000001c 'dref' 00000000 00000001 0000000c 'url ' 00000001"
                      "00000126 'stbl' 00000066 'stsd' 00000000 00000001"
                      "00000056 'jpeg' 000000000000 0001 0000 0000 'ZRMP' 00000200 00000200 0280 01e0"
                      "00480000 00480000 00000000 0001") +
                  Bytes(32) +
                  Hex("0018 ffff"
                      "00000020 'stts' 00000000 00000002 00000002 00000064 00000001 00000038"
                      "00000018 'stss' 00000000 00000002 00000001 00000003"
                      "00000020 'ctts' 00000000 00000002 00000001 00000000 00000002 00000030"
                      "00000028 'stsc' 00000000 00000002 00000001 00000002 00000001 00000002 00000001 00000001"
                      "00000020 'stsz' 00000000 00000000 00000003 0000000a 00000014 0000001e"
                      "00000018 'stco' 00000000 00000002 00000024 00000063"));
    // The next free track id, one above the 3 in use, closes the box.
    EXPECT_EQ(Slice(BoxBody(movie, "moov/mvhd"), 96), Hex("00000004"));
}

TEST(MovieBox, SoundDescriptionsByteForByte) {
    const std::string reference = "000000000000 0001";
    // The sample rate is a 16.16 fixed-point number, so 65535 is the highest that fits, as
    // ffff0000. At 65536 the description changes to version 2, where the rate is a double:
    // 40f0000000000000.
    const std::pair<_StreamEncodeSetting, std::string> cases[] = {
        {Audio(FourCC("S16L"), 65535),
         "00000024 'sowt'" + reference + "0000 0000 00000000 0002 0010 fffe 0000 ffff0000"},
        {Audio(FourCC("PCM "), 8000),
         "00000024 00000000" + reference + "0000 0000 00000000 0002 0010 fffe 0000 1f400000"},
        {Audio(FourCC("S16L"), 65536), "00000048 'lpcm'" + reference +
                                           "0002 0000 00000000 0003 0010 fffe 0000 00010000 00000048 40f0000000000000"
                                           "00000002 7f000000 00000010 0000000c 00000000 00000001"},
        {Audio(FourCC("MP3 "), 8000), "00000050 '.mp3'" + reference +
                                          "0000 0000 00000000 0002 0010 fffe 0000 1f400000 0000002c 'esds' 00000000"
                                          "038080801b 0003 00 048080800d 69 15 000000 0001f400 0000fa00 0680808001 02"},
        {Audio(FourCC("AAC "), 48000),
         "0000008f 'mp4a'" + reference +
             "0001 0000 00000000 0002 0010 fffe 0000 bb800000 00000400 00000000 00000000 00000002"
             "0000005b 'wave' 0000000c 'frmamp4a' 0000000c 'mp4aa4pm' 00000033 'esds' 00000000 0380808022 0003 00"
             "0480808014 40 15 000000 0005dc00 0005dc00 0580808002 1190 0680808001 02 00000008 00000000"},
    };
    for (const auto& [setting, description] : cases) {
        const Bytes configuration = setting.param.fourcc == FourCC("AAC ") ? Hex("1190") : Bytes();
        // One sample of 100 bytes lasting 100 units makes the average bit rate 8 times the sample
        // rate: 64000 (0xfa00) at 8000 Hz, 384000 (0x5dc00) at 48000 Hz. The maximum before it is
        // the set 128000, or the average where that is higher.
        const Bytes movie = MovieOf(setting, {{.pos = 36, .size = 100, .flags = 1}}, 100, configuration);
        EXPECT_EQ(Table(movie, "stsd"), Hex("00000001" + description));
        // Layer 0, alternate group 1 and full volume (1.0 as 8.8 fixed point); the video track has
        // zeros here.
        EXPECT_EQ(Slice(BoxBody(movie, "moov/trak/tkhd"), 32, 6), Hex("0000 0001 0100"));
    }
}

TEST(MovieBox, DurationsFollowTheTimesAndAreNeitherNegativeNorZero) {
    // Each expected table is a count of runs, then the number of samples and the duration of each
    // run. 0x51615 is 10,000,000 / 30.
    const std::pair<std::vector<int64_t>, const char*> cases[] = {
        {{7}, "00000001 00000001 00051615"},  // A single picture lasts for one interval.
        // A repeated time is moved on by one unit, which the next takes back.
        {{0, 16, 16, 32}, "00000003 00000001 00000010 00000001 00000001 00000002 0000000f"},
        {{0, 0, 0, 0}, "00000001 00000004 00000001"},
        // Backwards; the last is at its true time again.
        {{16, 32, 0, 8, 64}, "00000003 00000001 00000010 00000002 00000001 00000002 0000001e"},
        {{0, INT64_MIN}, "00000001 00000002 00000001"},
        // A gap too long for 32 bits is spread over two samples.
        {{0, 0x100000000, 0x100000010}, "00000002 00000001 fff00000 00000002 00100010"},
    };
    for (const auto& [times, durations] : cases) {
        std::vector<_MOVIentry> entries;
        for (const int64_t time : times) entries.push_back({.dts = time});
        // With -1 the last sample repeats the duration before it. The times 0, 16, 16, 32 are
        // stored as 0, 16, 17, 32, which gives 16, 1, 15 and again 15.
        EXPECT_EQ(Table(MovieOf(kVideo, entries, -1), "stts"), Hex(durations));
    }
}

TEST(MovieBox, ChunksStayBelowOneMebibyteAndTablesThatSayNothingAreLeftOut) {
    // The first two samples make 0xFFFFF bytes. One more would reach 0x100000, so the third opens
    // a new chunk although it follows without a gap.
    const Bytes movie =
        MovieOf(kVideo, {{.pos = 0, .size = 0xFFFFE}, {.pos = 0xFFFFE, .size = 1}, {.pos = 0xFFFFF, .size = 1}});
    EXPECT_EQ(Table(movie, "stco"), Hex("00000002 00000000 000fffff"));
    EXPECT_EQ(Table(movie, "stss"), Bytes());
    EXPECT_EQ(Table(movie, "ctts"), Bytes());

    // In 'stsz' a common size of 0 announces a table of single sizes, so two empty pictures are
    // given the common size 1. 'stss' is left out when every picture is a key frame, as its
    // absence means just that.
    const Bytes emptyKeyFrames = MovieOf(kVideo, {{.flags = 1}, {.flags = 1}});
    EXPECT_EQ(Table(emptyKeyFrames, "stsz"), Hex("00000001 00000002"));
    EXPECT_EQ(Table(emptyKeyFrames, "stss"), Bytes());
    EXPECT_EQ(BoxBody(MovieOf(kVideo, {}), "moov/trak"), Bytes());
}

TEST(MovieBox, EachHeaderWidensAtItsOwnDuration) {
    // The sound lasts an hour. That is 28,800,000 in the track's own units, but 36,000,000,000 in
    // those of the movie, which 'mvhd' and 'tkhd' use, so only 'mdhd' stays narrow.
    const struct {
        _StreamEncodeSetting setting;
        int64_t duration;
        Bytes versions;  // Of "mvhd", "tkhd" and "mdhd".
    } cases[] = {
        {kVideo, 0x7FFFFFFE, {0, 0, 0}},
        {kVideo, 0x7FFFFFFF, {0, 1, 1}},
        {kVideo, 0xFFFFFFFE, {0, 1, 1}},
        {kVideo, 0xFFFFFFFF, {1, 1, 1}},
        {Audio(FourCC("S16L"), 8000), 8000 * 3600, {1, 1, 0}},
    };
    for (const auto& [setting, duration, versions] : cases) {
        // The second sample starts 0x1000000 before the end and lasts that long, so the total is
        // exactly `duration`. A shorter last sample would push the largest gap past 0xFFF00000,
        // where it is cut.
        const Bytes movie = MovieOf(setting, {{.dts = 0}, {.dts = duration - 0x1000000}}, 0x1000000);
        const Bytes mvhd = BoxBody(movie, "moov/mvhd"), tkhd = BoxBody(movie, "moov/trak/tkhd"),
                    mdhd = BoxBody(movie, "moov/trak/mdia/mdhd");
        EXPECT_EQ((Bytes{mvhd.at(0), tkhd.at(0), mdhd.at(0)}), versions) << duration;
        // The version 0 bodies have 100, 84 and 24 bytes. Version 1 widens two dates and the
        // duration by 4 bytes each.
        EXPECT_EQ(mvhd.size() + tkhd.size() + mdhd.size(), 208U + 12 * (mvhd[0] + tkhd[0] + mdhd[0]));
    }
}

TEST(MovieBox, ATrackThatIsWrittenPastFourGibibytesHasWideOffsets) {
    const TempFolder folder;
    File sparse(Wide(folder / "a.mov"), File::kCreate);
    // Writing starts at the highest offset that 32 bits can hold, without filling the 4 GiB before
    // it.
    FileWriter out(sparse, 0xFFFFFFFF);
    const auto track = MakeComponent<CMP4ESStreamWriter>(nullptr, kVideo, 0);
    const Packet packet{.bytes = {1, 2}};

    track->FlushPacket(packet, out);
    EXPECT_EQ(Table(WriteMoov({0, {track->Describe()}}), "stco"), Hex("00000001 ffffffff"));
    // This byte parts the two packets. Without it they would share the chunk at 0xFFFFFFFF, and no
    // offset would need 64 bits.
    out.Put('x');
    EXPECT_EQ(track->FlushPacket(packet, out).pos, 0x100000002U);
    EXPECT_EQ(Table(WriteMoov({0, {track->Describe()}}), "co64"), Hex("00000002 00000000ffffffff 0000000100000002"));
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(sparse.Size(), 0x100000004);
}

TEST(MovieBox, MetadataPairsByteForByte) {
    // A pair without a value has an empty one.
    const CaptureMetaValue_ pairs[] = {{"title", "x"}, {"", std::nullopt}};
    // The empty value still has its item and its 'data' box, 0x10 bytes with nothing after the
    // start, so that item 2 matches key 2.
    EXPECT_EQ(BoxBody(WriteMoov({0, {}, pairs}), "moov/udta"),
              Hex("0000008b 'meta' 00000000"
                  "00000021 'hdlr' 00000000 00000000 'mdta' 00000000 00000000 00000000 00"
                  "00000025 'keys' 00000000 00000002 0000000d 'mdta' 'title' 00000008 'mdta'"
                  "00000039 'ilst' 00000019 00000001 00000011 'data' 00000001 00000000 'x'"
                  "00000018 00000002 00000010 'data' 00000001 00000000"));
}

TEST(AnnexB, StartCodesBecomeLengths) {
    // A zero before a four-byte start code stays with the unit in front of it. 000001 4102 at the
    // end is five bytes and is taken as content, while the six of 000001 410304 are split off. A
    // packet that does not begin with a start code is passed on as it is, even with 00000001
    // further in.
    const std::pair<const char*, const char*> cases[] = {
        {"00000001", ""},
        {"00000001 65", "00000001 65"},
        {"000001 6501 00000001 6802 000001 410304", "00000002 6501 00000002 6802 00000003 410304"},
        {"00000001 65 00 00000001 4102", "00000002 6500 00000002 4102"},
        {"00000001 65 000001 4102", "00000006 65 000001 4102"},  // Too near the end.
        {"00000002 6501 00000001 6802", "00000002 6501 00000001 6802"},
    };
    // Shared by all the cases, so that bytes left from a longer packet would show up in a shorter
    // one.
    Bytes buffer;
    for (const auto& [packet, expected] : cases) {
        const Bytes bytes = Hex(packet);
        const auto converted = ConvertAnnexbToAVC(bytes, buffer);
        EXPECT_EQ(Bytes(converted.begin(), converted.end()), Hex(expected)) << packet;
    }
    // One byte more than the 65535 that the length field can express gives an empty result instead
    // of a cut-off length.
    EXPECT_EQ(CreateAVCExtraData(Bytes(65536), Bytes(2)), Bytes()) << "its length has 16 bits";
}

}  // namespace
