/*
 * Exercises the capture multiplexers end to end through their public interfaces and then judges
 * the files they leave on disk. A typical test makes a temporary folder, adds tracks before Open,
 * feeds encoded packets, calls Close or just releases the multiplexer, and compares the result
 * byte by byte or through a demuxer. DiskSpy callbacks observe, delay or refuse single disk
 * changes, and LogWatch captures what was logged meanwhile. The spies and folders are declared
 * before the multiplexer they serve, so that they outlive it. The later tests run the same
 * scenario over two implementations.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <thread>

#include "Common/Files/File.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Text/Paths.h"
#include "Common/Threading/SyncEvent.h"
#include "ScreenCapture/CaptureMuxer/CLocalFileMuxerMgr.h"
#include "Tests/CaptureMuxer/DiskSpy.h"
#include "Tests/CaptureMuxer/Recordings.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Probe.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/ThreadShortage.h"
#include "Tests/Support/Wait.h"

namespace {

using testing::ElementsAre;

// Puts the most significant byte first: i = 0 shifts by 56 and i = 7 by 0. Bytes 4 to 7 are
// therefore the low 32 bits, which is the part a 32-bit box field holds.
Bytes BigEndianBytes(uint64_t value) {
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    return bytes;
}

// Writes all streams into one file, so a track's index in the recording equals its place in the
// array: 0 to 2 are video and 3 to 7 are audio.
TEST(QuickTimeMuxer, EveryCodecDecodesWithEveryPacketAtItsTime) {
    const EncodedStream streams[] = {
        EncodedStream::Video(FourCC("C264"), 25),          EncodedStream::Video(FourCC("C264"), 25, 2),
        EncodedStream::Video(FourCC("MJPG"), 25),          EncodedStream::Audio(FourCC("AAC "), 1),
        EncodedStream::Audio(FourCC("AAC "), 1, 96000, 1), EncodedStream::Audio(FourCC("MP3 "), 1, 44100),
        EncodedStream::Audio(FourCC("S16L"), 1, 22050, 1), EncodedStream::Audio(FourCC("S16L"), 1, 96000),
    };
    EncodedStreams all;
    for (const EncodedStream& stream : streams) all.push_back(&stream);

    const RecordingFolder folder;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    WriteStreams(*muxer, all);
    ASSERT_EQ(muxer->Close(), S_OK);

    // A Close that succeeds takes the recovery index away, so its absence is part of a complete
    // recording.
    EXPECT_FALSE(fs::exists(folder.index));
    EXPECT_EQ(DecodeErrors(folder.recording), "");
    for (int i = 0; i < std::ssize(streams); ++i) {
        ExpectPackets(folder.recording, i, streams[i]);
        if (streams[i].setting.type == AV_STREAM_TYPE_VIDEO) continue;
        // Comparing packets cannot show whether the sample description is right. Decoding the
        // sound and measuring its known tone does, since a wrong rate or channel layout would move
        // or weaken the tone.
        const Sound sound = DecodeSound(folder.recording, std::to_string(i));
        EXPECT_EQ(sound.sampleRate, streams[i].setting.param.sampleRate);
        EXPECT_NEAR(sound.LevelAt(EncodedStream::kToneFrequency), EncodedStream::kToneLevel, 0.05) << "stream " << i;
    }
    // "v:1" is the second video stream, the one with two B-frames; all 25 of its pictures must
    // come out of the decoder.
    EXPECT_EQ(DecodePictures(folder.recording, "null", "v:1").size(), 25U);
}

// With B-frames, decoding order differs from presentation order, and a reader that trusts the
// track's duration drops the last pictures if that duration is taken from decoding times. The run
// without B-frames checks that the plain case gets the same treatment.
TEST(QuickTimeMuxer, ShowsEveryPictureOfAStreamWithBFramesToAReaderThatKeepsToDurations) {
    for (const int bFrames : {2, 0}) {
        const auto video = EncodedStream::Video(FourCC("C264"), 50, bFrames);
        const RecordingFolder folder;
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        WriteStreams(*muxer, {&video});
        ASSERT_EQ(muxer->Close(), S_OK);
        EXPECT_EQ(PicturesThatGStreamerShows(folder.recording, {"qtdemux"}), 50U) << bFrames << " B-frames";
        // The last picture is shown from its presentation time for as long as a picture lasts.
        const int64_t interval = kTicksPerSecond / EncodedStream::kFrameRate;
        int64_t end = 0;
        // The maximum is needed because packets come in decoding order, so the last packet need
        // not be the one that is shown last.
        for (const EncodedPacket& packet : video.packets) end = std::max(end, packet.pts + interval);
        const Bytes mdhd = BoxBody(ReadBytes(folder.recording), "moov/trak/mdia/mdhd");
        // In a version 0 mdhd the body holds version and flags, two times and the timescale in 4
        // bytes each, so the duration starts at 16 and is 4 bytes wide. Slicing the expected value
        // from 4 keeps its low half.
        EXPECT_EQ(Slice(mdhd, 16, 4), Slice(BigEndianBytes(end), 4)) << bFrames << " B-frames";
    }
}

TEST(QuickTimeMuxer, AnEmptyRecordingReplacesLongerFilesByteForByte) {
    const RecordingFolder folder;
    // Both old files are longer than what replaces them, so a leftover 0xEE tail would break the
    // exact comparisons below.
    WriteBytes(folder.recording, Bytes(9000, 0xEE));
    WriteBytes(folder.index, Bytes(9000, 0xEE));
    const LogWatch log;
    // QuickTime counts seconds from 1904 and Unix from 1970; the constant is the distance between
    // them. The second reading is taken before Open, so the creation time must already be fixed
    // when the multiplexer is set up.
    const uint32_t before = time(nullptr) + 2082844800U;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    const uint32_t after = time(nullptr) + 2082844800U;
    ASSERT_EQ(muxer->Open(), S_OK);
    EXPECT_EQ(ReadBytes(folder.index), Hex("'mp4.dump.0.0.0.1' 00000000"));
    ASSERT_EQ(muxer->Close(), S_OK);

    const Bytes file = ReadBytes(folder.recording);
    // The offset adds up as ftyp 20, wide 8, mdat 8, the moov header 8, the mvhd header 8, and 4
    // for version and flags, which makes 56.
    const Bytes created = Slice(file, 56, 4);
    EXPECT_THAT(uint32_t{created[0]} << 24 | created[1] << 16 | created[2] << 8 | created[3],
                testing::AllOf(testing::Ge(before), testing::Le(after)));
    // The sizes nest: moov is 0xd7 = 215, made of its 8-byte header, mvhd with 108 and udta with
    // 99. The mdat of 8 bytes is a bare header, and skip holds only the 'CPTF' mark because there
    // is no side data.
    EXPECT_EQ(file, Hex("00000014 'ftypqt  ' 00000200 'qt  ' 00000008 'wide' 00000008 'mdat'"
                        "000000d7 'moov' 0000006c 'mvhd' 00000000") +
                        created + created + Hex("00989680 00000000 00010000 0100") + Bytes(10) + Hex("00010000") +
                        Bytes(12) + Hex("00010000") + Bytes(12) + Hex("40000000") + Bytes(24) +
                        Hex("00000002 00000063 'udta' 0000005b 'meta' 00000000"
                            "00000021 'hdlr' 00000000 00000000 'mdirappl' 00000000 00000000 00"
                            "0000002e 'ilst' 00000026 a9 'too' 0000001e 'data' 00000001 00000000 'Capture Engine'"
                            "0000000c 'skipCPTF'"));
    for (const char* line : {"Open]iocontext:0x", "Close]Begin", "Close]Main flush context:0x", "Close]Main flush end",
                             "Close]Dump io flush context:0x", "Close]Dump io flush end", "Close]End"}) {
        EXPECT_EQ(log.Count(std::string("[CMP4CaptureMuxer::") + line), 1U) << line;
    }
}

// Releasing must flush and close the files but not finish them, so both stay behind in the state
// that a repair starts from.
TEST(QuickTimeMuxer, AReleaseWithoutCloseLeavesWhatTheRepairTakesUp) {
    const RecordingFolder folder;
    const LogWatch log;
    EXPECT_EQ(NewQuickTimeMuxer(folder.recording)->Open(), S_OK);  // And released at once.

    // Here mdat has size 0, which means that it runs to the end of the file, where a finished
    // empty recording has 8. No moov follows.
    EXPECT_EQ(ReadBytes(folder.recording), Hex("00000014 'ftypqt  ' 00000200 'qt  ' 00000008 'wide' 00000000 'mdat'"));
    EXPECT_EQ(ReadBytes(folder.index), Hex("'mp4.dump.0.0.0.1' 00000000"));
    for (const char* line :
         {"Begin", "Main flush context:0x", "Main flush end", "Dump io flush context:0x", "Dump io flush end", "End"}) {
        EXPECT_EQ(log.Count(std::string("[CMP4CaptureMuxer::~CMP4CaptureMuxer]") + line), 1U) << line;
    }
}

// Checks the order that makes the index trustworthy: when a record is about to be written, the
// sample it describes must already be in the recording.
TEST(QuickTimeMuxer, SamplesAndThenTheirRecordsReachTheSystemAtOnce) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 3);
    const RecordingFolder folder;
    // An index starts with 20 bytes, the 16-character mark and 4 more, as the empty one shows. One
    // track adds its setting and 8 bytes, and each packet then adds a record of 44.
    constexpr size_t kIndexHeader = 20 + sizeof(_StreamEncodeSetting) + 8;
    std::vector<uintmax_t> sizesAtRecords;
    const DiskSpy spy([&](const DiskSpy::Change& change) {
        // The header goes in at offset 0 and is left out, so one size is noted for each write of
        // records.
        if (change.file == folder.index && change.offset > 0) sizesAtRecords.push_back(fs::file_size(folder.recording));
        return true;
    });

    std::vector<uintmax_t> sizes;
    auto muxer = NewQuickTimeMuxer(folder.recording);
    const auto track = video.AddTo(*muxer);
    ASSERT_EQ(muxer->Open(), S_OK);
    for (const EncodedPacket& packet : video.packets) {
        video.Write(*track, packet);
        // The recording is 36 bytes long after Open, and each sample lengthens it by exactly its
        // own bytes. Packets of 100 and 50 bytes would give 136 and 186.
        sizes.push_back((sizes.empty() ? 36 : sizes.back()) + packet.bytes.size());
        // Waiting for the record before the next packet keeps the writer from putting several into
        // one write, which would leave fewer noted sizes than packets.
        ASSERT_TRUE(WaitUntil([&] { return fs::file_size(folder.index) == kIndexHeader + 44 * sizes.size(); }));
    }
    // Releasing the multiplexer here, before the comparison, ends its writing, so the noted sizes
    // no longer change.
    muxer.Reset();
    EXPECT_EQ(sizesAtRecords, sizes);
}

TEST(QuickTimeMuxer, CloseWritesWhatIsStillQueued) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 40);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"a", "b", "c"});
    const RecordingFolder folder;
    // The disk stalls until well after Close was called.
    SyncEvent closing(SyncEvent::kManualReset);
    const DiskSpy spy([&](const DiskSpy::Change& change) {
        // Writes at offset 0 pass at once, so Open can put down its headers. The others hang until
        // the event is set and then still take 5 ms each, so Close meets a queue that is not
        // empty.
        if (change.offset > 0 && closing.Wait(INFINITE) == WAIT_SIGNALLED) usleep(5000);
        return true;
    });

    const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
    WriteStreams(*muxer, {&video, &keys});
    closing.Set();
    ASSERT_EQ(muxer->Close(), S_OK);
    ExpectPackets(folder.recording, 0, video);
    // Offset 48 of the side data body holds the number of keyboard packets, little-endian,
    // followed by their bytes: 03000000 for three and then "abc".
    EXPECT_EQ(Slice(BoxBody(ReadBytes(folder.recording), "skip"), 48, 7), Hex("03000000 'abc'"));
}

// The size of mdat may change only once everything appended is on disk, and the helper files may
// go only once that size is there too. In any other order a power cut could leave a recording that
// is neither finished nor repairable.
TEST(QuickTimeMuxer, CloseSyncsBeforeItSizesTheMediaDataAndAgainBeforeItDeletes) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 2);
    const RecordingFolder folder;
    std::vector<std::string> steps;
    const DiskSpy spy([&](const DiskSpy::Change& change) {
        if (change.kind == DiskSpy::kDelete) steps.push_back("delete " + change.file.extension().string());
        if (change.file == folder.recording) {
            // Offset 28 is where the mdat header begins, after ftyp with 20 bytes and wide with 8.
            // A write there fills in the size; other writes count as appends.
            steps.emplace_back(change.kind == DiskSpy::kSync ? "sync" : change.offset == 28 ? "size" : "append");
        }
        return true;
    });
    const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
    WriteStreams(*muxer, {&video});
    ASSERT_EQ(muxer->Close(), S_OK);
    // Only neighbouring repeats collapse, so many appends become one step while an append after
    // the sync would still show up as a step of its own.
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    EXPECT_THAT(steps, ElementsAre("append", "sync", "size", "sync", "delete .exf", "delete .midx"));
}

// Each kind makes the recording's name unusable in a different way, except the last, where the
// index is held by another writer. Older files beside it must survive the failed Open as well as
// the Close that follows.
TEST(QuickTimeMuxer, AFailedOpenCreatesAndDeletesNothing) {
    enum Kind { kFolder, kPipe, kDevice, kLinkToNothing, kHeldIndex };
    for (const Kind kind : {kFolder, kPipe, kDevice, kLinkToNothing, kHeldIndex}) {
        SCOPED_TRACE(kind);
        const RecordingFolder folder;
        WriteText(folder.index, "older index");
        WriteText(folder.sideData, "CPTF older side data");
        const fs::path elsewhere = folder / "elsewhere.mov";
        if (kind == kFolder) fs::create_directory(folder.recording);
        if (kind == kPipe) {
            ASSERT_EQ(mkfifo(folder.recording.c_str(), 0600), 0);
        }
        if (kind == kDevice) fs::create_symlink("/dev/null", folder.recording);
        if (kind == kLinkToNothing) fs::create_symlink(elsewhere, folder.recording);
        File held(Wide(folder.index), File::kUpdate);
        if (kind == kHeldIndex) {
            ASSERT_TRUE(held.TryHold());
        }

        const LogWatch log;
        const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
        EXPECT_EQ(muxer->Open(), E_OPEN_FILE);
        EXPECT_TRUE(log.Has(kind == kHeldIndex ? "Another writer holds File:" : "open Failed File:")) << log.Text();
        EXPECT_EQ(muxer->Close(), S_OK);
        EXPECT_EQ(ReadText(folder.index), "older index");
        EXPECT_EQ(ReadText(folder.sideData), "CPTF older side data");
        // symlink_status does not follow links, so the link to nothing counts as present. With the
        // held index nothing was put at the recording's name, and Open must not leave a file there
        // either.
        EXPECT_EQ(fs::symlink_status(folder.recording).type() != fs::file_type::not_found, kind != kHeldIndex);
        // The index and the side data make 2, and the obstacle at the recording's name makes 3.
        // Had the dangling link been written through, "elsewhere.mov" would be a fourth entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), kind == kHeldIndex ? 2 : 3);
    }

    // A path that is refused leaves none in force.
    const TempFolder folder;
    // The first path is valid and accepted. After the overlong one is refused, Open must fail
    // instead of falling back to "other.mov", and the empty folder proves that it did.
    const auto other = NewQuickTimeMuxer(folder / "other.mov");
    EXPECT_EQ(Query<ICaptureMuxerPlugin>(other)->SetOutputFile(std::wstring(kMaxPathCharacters + 1, L'x').c_str()),
              E_FAIL);
    EXPECT_EQ(other->Open(), E_OPEN_FILE);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 0);
}

// If the index's name is a link, or a second name of another file, opening it for writing would
// destroy that file. The multiplexer is expected to go on without an index, log this, and leave
// the name as it found it.
TEST(QuickTimeMuxer, NeverWritesThroughAnotherNameAtTheNameOfItsIndex) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 3);
    enum Kind { kLink, kLinkToNothing, kHardLink };
    for (const Kind kind : {kLink, kLinkToNothing, kHardLink}) {
        SCOPED_TRACE(kind);
        const bool leadsNowhere = kind == kLinkToNothing;
        const RecordingFolder folder;
        const fs::path elsewhere = folder / "someone's file";
        if (!leadsNowhere) WriteText(elsewhere, "someone's file");
        if (kind == kHardLink) {
            fs::create_hard_link(elsewhere, folder.index);
        } else {
            fs::create_symlink(elsewhere, folder.index);
        }
        const LogWatch log;
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        WriteStreams(*muxer, {&video});
        EXPECT_TRUE(log.Has("No recovery index for File:")) << log.Text();
        EXPECT_EQ(muxer->Close(), S_OK);
        ExpectPackets(folder.recording, 0, video);
        // Close must not delete an index name that the multiplexer did not create. A hard link
        // looks like a regular file, so there the check of the contents below is what shows that
        // nothing was written.
        EXPECT_EQ(fs::symlink_status(folder.index).type(),
                  kind == kHardLink ? fs::file_type::regular : fs::file_type::symlink);
        if (leadsNowhere) {
            EXPECT_FALSE(fs::exists(elsewhere));
        } else {
            EXPECT_EQ(ReadText(elsewhere), "someone's file");
        }
    }
}

TEST(QuickTimeMuxer, RefusesAPathThatHasNoUtf8Form) {
    // Written as it is, or folded into U+FFFD, such a path could name the file of another.
    const TempFolder folder;
    // The values are the first and last surrogate and the first number above the largest code
    // point, 0x10FFFF; none of them can be encoded in UTF-8.
    for (const wchar_t character : {wchar_t{0xD800}, wchar_t{0xDFFF}, wchar_t{0x110000}}) {
        const std::wstring path = Wide(folder / "a") + character + L".mov";
        const LogWatch log;
        ComPtr<ICaptureMuxerPlugin> plugin;
        // The plugin is created directly because the usual helper expects SetOutputFile to
        // succeed.
        ASSERT_EQ(CreateMP4CaptureMuxerPlugin(plugin.Put()), S_OK);
        EXPECT_EQ(plugin->SetOutputFile(path.c_str()), E_FAIL);
        EXPECT_TRUE(log.Has("Error: [CaptureMuxer::SetOutputFile]"));
        const auto muxer = Query<ICaptureMultiplexer>(plugin);
        EXPECT_EQ(muxer->Open(), E_OPEN_FILE);
        EXPECT_EQ(muxer->Close(), S_OK);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 0);
}

// The index and the side data only accompany the recording, so their trouble must not cost any
// packets. Each is tried in two ways: it cannot be created at all, or it can be but fails later.
TEST(QuickTimeMuxer, TheRecordingIsFinishedWhateverBecomesOfTheFilesBesideIt) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 5);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"a"});
    for (const bool isIndex : {true, false}) {
        for (const bool canBeCreated : {true, false}) {
            SCOPED_TRACE(testing::Message() << "index " << isIndex << ", created " << canBeCreated);
            const RecordingFolder folder;
            const fs::path victim = isIndex ? folder.index : folder.sideData;
            // A folder at the name makes creating the file impossible.
            if (!canBeCreated) fs::create_directory(victim);
            const DiskSpy spy(
                [&](const DiskSpy::Change& change) { return change.file != victim || change.offset == 0; });
            const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
            WriteStreams(*muxer, {&video, &keys});
            // A file that never came into being is done without, and Close reports success. One
            // that broke in use makes Close return E_FAIL, although the recording is complete
            // either way.
            EXPECT_EQ(muxer->Close(), canBeCreated ? E_FAIL : S_OK);
            ExpectPackets(folder.recording, 0, video);
            // With the side data broken, skip holds the bare mark and the keys are missing from
            // it. With the index broken, the side data is carried over and its own file is gone.
            EXPECT_EQ(BoxBody(ReadBytes(folder.recording), "skip") == Hex("'CPTF'"), !isIndex);
            EXPECT_EQ(fs::exists(folder.sideData), !isIndex);
        }
    }
}

// The error must be logged while recording goes on, not first at Close, and only once although
// further writes follow the failed one.
TEST(QuickTimeMuxer, TellsOfTheFirstFailedWriteWhenItHappens) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 5);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"a", "b"});
    for (const bool isSideData : {false, true}) {
        const RecordingFolder folder;
        const fs::path victim = isSideData ? folder.sideData : folder.recording;
        // A change passes only if it ends within the room. For the recording that leaves 100 - 36
        // = 64 bytes for samples.
        const size_t room = isSideData ? 52 : 100;  // Beyond the header that Open writes.
        const DiskSpy spy(
            [&](const DiskSpy::Change& change) { return change.file != victim || change.offset + change.size <= room; },
            20);
        const LogWatch log;
        const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
        WriteStreams(*muxer, {&video, &keys});
        const std::string line = "Error: [PacketWriter] write Failed File:" + victim.string();
        // This wait comes before Close on purpose: it passes only if the line is logged by the
        // writing itself.
        EXPECT_TRUE(WaitUntil([&] { return log.Has(line); })) << log.Text();
        EXPECT_EQ(muxer->Close(), E_FAIL);
        EXPECT_EQ(log.Count(line), 1U);
    }
}

// Refused are audio without a positive rate or without channels, data and image tracks whose codec
// does not suit their type, and a missing setting. The 257th track is refused as well, and so is
// any track after Open.
TEST(QuickTimeMuxer, RefusesStreamsThatItCannotHold) {
    const RecordingFolder folder;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    const _StreamEncodeSetting refused[] = {
        {AV_STREAM_TYPE_AUDIO, 0, {.sampleRate = 0, .channels = 2}},
        {AV_STREAM_TYPE_AUDIO, 0, {.sampleRate = -8000, .channels = 2}},
        {AV_STREAM_TYPE_AUDIO, 0, {.sampleRate = 8000, .channels = 0}},
        {AV_STREAM_TYPE_DATA, 0, {.fourcc = FourCC("C264")}},
        {AV_STREAM_TYPE_IMAGE, 0, {.fourcc = FourCC("mice")}},
    };
    for (const auto& setting : refused) EXPECT_EQ(muxer->NewESStream(&setting, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(muxer->NewESStream(nullptr, nullptr, nullptr), E_FAIL);

    const _StreamEncodeSetting video{AV_STREAM_TYPE_VIDEO};
    for (int i = 0; i < 256; ++i) ASSERT_EQ(muxer->NewESStream(&video, nullptr, nullptr), S_OK);
    EXPECT_EQ(muxer->NewESStream(&video, nullptr, nullptr), E_FAIL);

    // Shares the path with the first multiplexer, which was never opened and so holds no file.
    const auto opened = NewQuickTimeMuxer(folder.recording);
    ASSERT_EQ(opened->Open(), S_OK);
    EXPECT_EQ(opened->NewESStream(&video, nullptr, nullptr), E_FAIL) << "the index is written already";
    EXPECT_EQ(opened->Open(), E_OPEN_FILE);
    // The second Open fails without touching what the first wrote: ftyp 20, wide 8 and an mdat
    // header of 8 bytes.
    EXPECT_EQ(fs::file_size(folder.recording), 36U);
}

TEST(QuickTimeMuxer, ATrackTakesOnlyItsRecordTypeAsAProperty) {
    const RecordingFolder folder;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    const _StreamEncodeSetting video{AV_STREAM_TYPE_VIDEO, 0, {.fourcc = FourCC("C264")}};
    ComPtr<ICaptureESStream> track;
    ASSERT_EQ(muxer->NewESStream(&video, nullptr, track.Put()), S_OK);
    const auto properties = Query<IESStreamPropertySetting>(track);
    ASSERT_TRUE(properties);

    const _CaptureStreamProperty desktop{RECORD_TYPE_DESKTOP};
    EXPECT_EQ(properties->SetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, &desktop), S_OK);
    EXPECT_EQ(properties->SetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), E_FAIL);
    EXPECT_EQ(properties->SetProperty(static_cast<CaptureStreamPropertyEnum>(1), &desktop), E_FAIL);
}

TEST(QuickTimeMuxer, SpacesThePacketsOfAnAudioFrameOverItsDuration) {
    const RecordingFolder folder;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    const auto track = EncodedStream::Audio(FourCC("S16L"), 0, 8000, 1).AddTo(*muxer);
    ASSERT_EQ(muxer->Open(), S_OK);
    auto frame = OwnedFrame::Audio(8000, 1, 0);
    frame.Assign(Hex("'aaaabb'"));
    frame.pts = 5 * kTicksPerSecond;
    frame.duration = 30 * kTicksPerMillisecond;
    // The first number is the count of packets and their sizes follow. So the first array holds no
    // packets, and the second holds three of 4, 0 and 2 bytes, which together use up the 6 bytes
    // of the frame.
    const int none[] = {0}, sizes[] = {3, 4, 0, 2};
    track->WriteFrame(&frame, none);
    track->WriteFrame(&frame, sizes);
    ASSERT_EQ(muxer->Close(), S_OK);

    const Bytes file = ReadBytes(folder.recording);
    EXPECT_EQ(BoxBody(file, "mdat"), Hex("'aaaabb'"));
    // Three packets share 30 ms, so they start at 0, 10 and 20 ms. The empty one gives no sample
    // but keeps its slot, which puts the two samples 20 ms apart: 160 = 0xa0 at 8000 Hz. Spacing
    // just the two would give 15 ms, or 120.
    EXPECT_EQ(BoxBody(file, "moov/trak/mdia/minf/stbl/stts"), Hex("00000000 00000001 00000002 000000a0"));
}

// Two things are kept apart: GetExtradata returns the sets given last, while the file describes
// the stream by the first sets that are long enough to use.
TEST(QuickTimeMuxer, KeepsTheFirstUsableParameterSets) {
    const RecordingFolder folder;
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    EncodedStream video = EncodedStream::Video(FourCC("C264"), 1);
    video.extradata = {};
    const auto track = video.AddTo(*muxer);
    // The first SPS stops before its profile and level bytes and is passed over. The second is the
    // first usable one, and the third comes too late for the file.
    for (const char* text : {"6764", "6764000a01", "674d001f02"}) {
        Bytes sps = Hex(text), pps = Hex("68ee");
        const _EncoderExtradata given{EXTRADATA_TWO_BUFFERS, {}, pps.data(), 2, 0, sps.data(), int32_t(sps.size())};
        EXPECT_EQ(track->SetExtradata(&given), S_OK);
    }
    EXPECT_EQ(track->SetExtradata(nullptr), E_FAIL);
    // The buffers handed in went out of scope with the loop, so reading the kept sets here relies
    // on the track having copied them.
    _EncoderExtradata* kept = nullptr;
    ASSERT_EQ(track->GetExtradata(&kept), S_OK);
    EXPECT_EQ(Bytes(kept->data2, kept->data2 + kept->size2), Hex("674d001f02"));

    video.Write(*track, video.packets[0]);  // Before Open, so it waits.
    ASSERT_EQ(muxer->Open(), S_OK);
    ASSERT_EQ(muxer->Close(), S_OK);
    const Bytes description = BoxBody(ReadBytes(folder.recording), "moov/trak/mdia/minf/stbl/stsd");
    // An stsd body has 8 bytes before its first entry, and a video entry has 86 before its inner
    // boxes. In avcC, 64000a repeats bytes 1 to 3 of the SPS, ff stands for 4-byte lengths, e1 for
    // one SPS, and 0005 and 0002 are the lengths of the two sets.
    EXPECT_EQ(BoxBody(Slice(description, 8 + 86), "avcC"), Hex("01 64000a ff e1 0005 6764000a01 01 0002 68ee"));
}

// A track is counted by reference and may outlive its multiplexer. Calls on it must stay harmless
// during Close and afterwards, and a packet written too late is accepted but does not reach the
// file.
TEST(QuickTimeMuxer, TracksMayBeUsedFromTheirOwnThreadsWhileItClosesAndAfterItIsGone) {
    const EncodedStream streams[] = {EncodedStream::Video(FourCC("C264"), 30), EncodedStream::Audio(FourCC("AAC "), 1)};
    const RecordingFolder folder;
    auto muxer = NewQuickTimeMuxer(folder.recording);
    std::latch written(2);
    std::vector<std::jthread> threads;
    for (const EncodedStream& stream : streams) {
        // The capture calls AddTo on the main thread before the new thread starts, so the tracks
        // get their indices in order and exist before Open. The threads may begin writing before
        // Open, in which case their packets wait.
        threads.emplace_back([&, track = stream.AddTo(*muxer)](const std::stop_token& stop) {
            for (const EncodedPacket& packet : stream.packets) stream.Write(*track, packet);
            written.count_down();
            while (!stop.stop_requested()) track->SetExtradata(&stream.extradata);
            EXPECT_EQ(stream.Write(*track, stream.packets[0]), S_OK);
        });
    }
    EXPECT_EQ(muxer->Open(), S_OK);
    // All packets are handed over before Close, so the file must contain them. The threads then
    // keep calling SetExtradata while Close and the release run.
    written.wait();
    EXPECT_EQ(muxer->Close(), S_OK);
    muxer.Reset();
    // Destroying a jthread asks it to stop and joins it. The late write in each thread therefore
    // happens after the multiplexer has been released, and is over before the file is read.
    threads.clear();

    ExpectPackets(folder.recording, 0, streams[0]);
    ExpectPackets(folder.recording, 1, streams[1]);
}

/// Both multiplexers, writing a recording with side data.
using NewMuxer = ComPtr<ICaptureMultiplexer> (*)(const fs::path&);
ComPtr<ICaptureMultiplexer> NewSmp4Muxer(const fs::path& path) {
    return NewQuickTimeMuxer(path, FourCC("SMP4"));
}
// Builds the counterpart from the other factory, set up by the same sequence of calls, so that a
// test can take either one through the same function type.
ComPtr<ICaptureMultiplexer> NewFfmpegCmp4Muxer(const fs::path& path) {
    ComPtr<ICaptureMuxerPlugin> plugin;
    EXPECT_EQ(CreateCaptureMuxerPlugin(plugin.Put()), S_OK);
    plugin->SetOutputFormat(FourCC("CMP4"));
    plugin->SetOutputFile(Wide(path).c_str());
    plugin->ConfigSetting();
    return Query<ICaptureMultiplexer>(plugin);
}
constexpr NewMuxer kBothMuxers[] = {NewSmp4Muxer, NewFfmpegCmp4Muxer};

// Runs the four pairings of the two implementations, because each must respect a recording that
// the other one holds.
TEST(CaptureMuxer, ASecondWriterOfARecordingIsRefusedAndTouchesNothing) {
    const auto video = EncodedStream::Video(FourCC("C264"), 5);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"a"});
    for (const NewMuxer first : kBothMuxers) {
        for (const NewMuxer second : kBothMuxers) {
            SCOPED_TRACE(testing::Message() << (first == NewSmp4Muxer) << (second == NewSmp4Muxer));
            const RecordingFolder folder;
            const auto writer = first(folder.recording);
            WriteStreams(*writer, {&video, &keys});
            const LogWatch log;
            const auto intruder = second(folder.recording);
            video.AddTo(*intruder);
            EXPECT_EQ(intruder->Open(), E_OPEN_FILE);
            EXPECT_TRUE(log.Has("Another writer holds File:")) << log.Text();
            // Closing the refused one must not remove the side files of the first writer, which is
            // still recording. Once that one closes too, the recording is the only entry left.
            EXPECT_EQ(intruder->Close(), S_OK);

            ASSERT_EQ(writer->Close(), S_OK);
            ExpectPackets(folder.recording, 0, video);
            EXPECT_EQ(DecodeErrors(folder.recording), "");
            EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 1);
        }
    }
}

TEST(CaptureMuxer, AWriterThreadThatCannotStartIsSaidAsSuchAndLeavesNoFile) {
    const auto video = EncodedStream::Video(FourCC("C264"), 1);
    for (const NewMuxer make : kBothMuxers) {
        SCOPED_TRACE(make == NewSmp4Muxer);
        const RecordingFolder folder;
        const LogWatch log;
        const auto muxer = make(folder.recording);
        video.AddTo(*muxer);
        {
            // The shortage covers Open alone, so that Close and the checks can start threads and
            // processes again.
            const ThreadShortage shortage;
            EXPECT_EQ(muxer->Open(), E_NO_THREAD);
        }
        EXPECT_TRUE(log.Has("no writer thread can be started File:" + folder.recording.string())) << log.Text();
        // A missing thread has its own error code and message, and must not also be reported as a
        // file that could not be opened.
        EXPECT_FALSE(log.Has("open Failed"));
        EXPECT_EQ(muxer->Close(), S_OK);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 0);
    }

    // Through the host's link, beside someone else's link at the index's name: only the file that was written goes.
    const RecordingFolder folder;
    const fs::path written = folder / "written.mov", someones = folder / "someone's";
    WriteText(written, "an older recording");
    WriteText(someones, "someone's file");
    fs::create_symlink(written, folder.recording);
    fs::create_symlink(someones, folder.index);
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    video.AddTo(*muxer);
    {
        const ThreadShortage shortage;
        EXPECT_EQ(muxer->Open(), E_NO_THREAD);
    }
    EXPECT_EQ(muxer->Close(), S_OK);
    // The recording's link is followed, so the file it leads to was opened for writing and is the
    // one removed. Both links stay, the first of them now leading nowhere.
    EXPECT_FALSE(fs::exists(written));
    EXPECT_TRUE(fs::is_symlink(folder.recording) && fs::is_symlink(folder.index));
    EXPECT_EQ(ReadText(someones), "someone's file");
}

// An existing side data file may be replaced only if it is a regular file with a single name that
// is empty or begins with 'CPTF'. Otherwise the multiplexer logs the path, records without side
// data and still closes with success.
TEST(CaptureMuxer, ReplacesOnlyASideDataFileOfItsOwnAndRecordsWithoutOneThatIsNot) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 3);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"a"});
    enum Kind { kFile, kLink, kLinkToNothing, kHardLink };
    const struct {
        Kind kind;
        const char* before;
        bool isOurs;
    } cases[] = {
        {kFile, "", true},          {kFile, "CPTF older", true},           {kFile, "CPT", false},
        {kFile, "my notes", false}, {kLink, "CPTF of someone", false},     {kLinkToNothing, "", false},
        {kHardLink, "", false},     {kHardLink, "CPTF of someone", false},
    };
    for (const NewMuxer make : kBothMuxers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (make == NewSmp4Muxer) << " " << &c - cases);
            const RecordingFolder folder;
            const fs::path elsewhere = folder / "elsewhere.exf";
            if (c.kind == kFile) WriteText(folder.sideData, c.before);
            if (c.kind == kLink || c.kind == kHardLink) WriteText(elsewhere, c.before);
            if (c.kind == kLink || c.kind == kLinkToNothing) fs::create_symlink(elsewhere, folder.sideData);
            if (c.kind == kHardLink) fs::create_hard_link(elsewhere, folder.sideData);
            const LogWatch log;
            const auto muxer = make(folder.recording);
            WriteStreams(*muxer, {&video, &keys});
            EXPECT_EQ(muxer->Close(), S_OK);

            ExpectPackets(folder.recording, 0, video);
            EXPECT_EQ(log.Has("File:" + folder.sideData.string()), !c.isOurs) << log.Text();
            // A file of its own is replaced, merged into the recording and deleted by Close, while
            // anything else must still be there.
            EXPECT_EQ(fs::symlink_status(folder.sideData).type() != fs::file_type::not_found, !c.isOurs);
            if (c.kind == kFile && !c.isOurs) {
                EXPECT_EQ(ReadText(folder.sideData), c.before);
            }
            if (c.kind == kLink || c.kind == kHardLink) {
                EXPECT_EQ(ReadText(elsewhere), c.before);
            }
            if (c.kind == kLinkToNothing) {
                EXPECT_FALSE(fs::exists(elsewhere));
            }
        }
    }
}

// After fork, the child shares the parent's open files. A hold that belongs to the open file, and
// not to the process, would last until the child closes it too, so the multiplexer has to give it
// up expressly when it is done.
TEST(CaptureMuxer, LetsGoOfItsFilesWhenItIsDoneThoughAForkedChildKeepsThemOpen) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 3);
    // Closed, then written again; or released without Close, then repaired.
    for (const auto& [make, closes] :
         {std::pair<NewMuxer, bool>{NewSmp4Muxer, true}, {NewFfmpegCmp4Muxer, true}, {NewSmp4Muxer, false}}) {
        SCOPED_TRACE(testing::Message() << (make == NewSmp4Muxer) << closes);
        const RecordingFolder folder;
        int release[2];
        ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
        pid_t child = -1;
        {
            const auto writer = make(folder.recording);
            WriteStreams(*writer, {&video});
            // Forked after the packets are written and while the files are open, so the child
            // inherits their descriptors.
            child = fork();
            if (child == 0) {
                char byte;
                // The child's own copy of the write end must go, or its read would never see the
                // end of the pipe. Leaving with _exit then skips the destructors, which would
                // otherwise finish the parent's recording a second time.
                close(release[1]);
                _exit(static_cast<int>(read(release[0], &byte, 1)));  // Until the test is done.
            }
            if (closes) {
                EXPECT_EQ(writer->Close(), S_OK);
            }
        }
        close(release[0]);

        // Both ways need the files to be free: the next writer has to open the same recording, and
        // the repair has to take over its index.
        if (closes) {
            const auto next = make(folder.recording);
            WriteStreams(*next, {&video});
            EXPECT_EQ(next->Close(), S_OK);
        } else {
            folder.Repair();
            EXPECT_FALSE(fs::exists(folder.index));
        }
        // Closing the last write end makes the child's read return 0, so it exits with that status
        // and can be reaped.
        close(release[1]);
        waitpid(child, nullptr, 0);
        ExpectPackets(folder.recording, 0, video);
    }
}

// A half-written renewal of an index, named like the index with ".new" added, is of no use to a
// new recording and must be gone as soon as Open returns.
TEST(QuickTimeMuxer, OpenRemovesAnIndexThatWasNeverFinished) {
    const RecordingFolder folder;
    const fs::path renewal = folder.index.string() + ".new";
    WriteText(renewal, "half an index");
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    EncodedStream::Audio(FourCC("AAC "), 0.1).AddTo(*muxer);
    ASSERT_EQ(muxer->Open(), S_OK);
    EXPECT_FALSE(fs::exists(renewal));
    EXPECT_EQ(muxer->Close(), S_OK);
}

TEST(MuxerSelector, HandsOutANewMultiplexerThatIsReadyToOpen) {
    const RecordingFolder folder;
    const auto selector = MakeComponent<CLocalFileMuxerMgr>();
    for (const uint32_t format : {FourCC("SMP4"), FourCC("FLV "), 0U}) {
        ASSERT_EQ(selector->SetOutputFile(format, Wide(folder.recording).c_str()), S_OK);
        ComPtr<ICaptureMultiplexer> muxer;
        ASSERT_EQ(selector->GetMultiplexer(muxer.Put()), S_OK);
        // Starts at a value that none of the formats has, so a getter that left it alone would be
        // noticed.
        uint32_t given = 1;
        EXPECT_EQ(muxer->GetFileFormat(&given), S_OK);
        EXPECT_EQ(given, format);
        EXPECT_EQ(muxer->Open(), S_OK);
        // remove returns true only if the file existed, which shows that each of the three
        // formats, even 0, leads to the QuickTime multiplexer.
        EXPECT_TRUE(fs::remove(folder.index)) << "only the QuickTime multiplexer keeps an index";
        // Release returns the number of references left. Zero means that the selector kept none,
        // so each call hands out an object that the caller alone owns.
        EXPECT_EQ(muxer.Detach()->Release(), 0U);
    }

    // The overlong path also displaces the one set before. GetMultiplexer still hands out an
    // object, but that object has no path to open.
    EXPECT_EQ(selector->SetOutputFile(0, std::wstring(1024, L'x').c_str()), E_FAIL);
    ComPtr<ICaptureMultiplexer> muxer;
    ASSERT_EQ(selector->GetMultiplexer(muxer.Put()), S_OK);
    EXPECT_EQ(muxer->Open(), E_OPEN_FILE);
}

// The plain numbers are FFmpeg's codec ids, 27 for H.264, 7 for Motion JPEG and 0 for none, so the
// table is checked against fixed values. Format 0 has no entry, hence the null pointer.
TEST(Tables, NameTheCodecsAndContainersThatFfmpegHas) {
    for (const uint32_t fourcc : {FourCC("C264"), FourCC("VTHW"), FourCC("CAMF")}) {
        EXPECT_EQ(CodecFourCC_2_CodecID(fourcc), 27);
    }
    EXPECT_EQ(CodecFourCC_2_CodecID(FourCC("FJPG")), 7);
    for (const uint32_t fourcc : {FourCC("IXBX"), FourCC("PCM "), 0U}) EXPECT_EQ(CodecFourCC_2_CodecID(fourcc), 0);
    EXPECT_STREQ(GetFFOutputFormat(FourCC("SMP4"))->muxerName, "mov");
    EXPECT_STREQ(GetFFOutputFormat(FourCC("M4A "))->muxerName, "ipod");
    EXPECT_EQ(GetFFOutputFormat(0), nullptr);
}

}  // namespace
