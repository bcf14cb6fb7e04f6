/*
 * Checks that a repair turns a recording that was never closed, together with its index, into a
 * finished one, and that it leaves alone what it cannot repair. Each test starts from a fresh
 * unclosed recording, whose two files are kept as a snapshot. Tests cut or damage a copy of that
 * snapshot, or collect the states the files pass through while a disk spy watches, then repair and
 * compare packets, boxes and log lines with what must survive. The expected sample counts come
 * from the undamaged index, so they do not depend on the repair's own result. A successful repair
 * deletes the index, so both files have to be put back before the next case.
 */
#include <sys/wait.h>

#include <cstring>
#include <set>

#include "Common/Text/Utf8.h"
#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"
#include "Tests/CaptureMuxer/DiskSpy.h"
#include "Tests/CaptureMuxer/Recordings.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Probe.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/Wait.h"

namespace {

// One record per sample, in little-endian order. The tests use the track number at 0, the sample's
// position in the recording at 4, its decode time at 12 and its size at 20.
constexpr size_t kRecordBytes = 44;
constexpr size_t kSettingBytes = sizeof(_StreamEncodeSetting);

// A leftover under this name counts as an index that was never completed, and a repair deletes it.
fs::path RenewalPathOf(const RecordingFolder& folder) {
    return folder.index.string() + ".new";
}

/// A recording and its index as they lay on the disk at one moment.
struct Snapshot {
    Bytes recording;
    Bytes index;

    static Snapshot Of(const RecordingFolder& folder) { return {ReadBytes(folder.recording), ReadBytes(folder.index)}; }
    void PutInto(const RecordingFolder& folder) const {
        WriteBytes(folder.recording, recording);
        // An empty index stands for no index, so no file is made for it. An index that already
        // lies in the folder then stays there.
        if (!index.empty()) WriteBytes(folder.index, index);
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Copies the value out, because fields of the index are not aligned: the 64-bit position lies at
// offset 4 of a record.
template <class T>
T At(const Bytes& bytes, size_t offset) {
    T value;
    std::memcpy(&value, Slice(bytes, offset, sizeof value).data(), sizeof value);
    return value;
}

// The type of the value decides how many bytes are overwritten: '2' replaces one, 7 replaces four,
// uint64_t{35} replaces eight. Hence the explicit types at the calls. The whole value must lie
// within the bytes.
template <class T>
Bytes With(Bytes bytes, size_t offset, T value) {
    std::memcpy(&bytes.at(offset), &value, sizeof value);
    return bytes;
}

/// Holds a recording of pictures and sound that was never closed.
class Repair : public testing::Test {
protected:
    Repair() {
        // The muxer is a temporary that goes away at the end of this statement without Close, so
        // the snapshot below shows the files as an abandoned recording leaves them.
        Record(NewQuickTimeMuxer(folder.recording));
        interrupted = Snapshot::Of(folder);
        // The header's length depends on the streams' settings and parameter sets, so it is what
        // remains of the index after one record for each sample.
        headerBytes = interrupted.index.size() - kRecordBytes * (video.packets.size() + sound.packets.size());
    }

    // Records the same two streams each time, so that a second recording can be compared byte for
    // byte with the interrupted one.
    void Record(const ComPtr<ICaptureMultiplexer>& muxer) const { WriteStreams(*muxer, {&video, &sound}); }

    /// How many samples of each track both files hold, if they are that long.
    std::array<size_t, 2> SamplesWithin(size_t recordingBytes, size_t indexBytes) const {
        std::array<size_t, 2> counts{};
        // Reads the undamaged index, and takes only records that lie wholly within indexBytes.
        // With indexBytes at headerBytes + 87, the second record lacks one byte and only the first
        // counts.
        for (size_t at = headerBytes; at + kRecordBytes <= indexBytes; at += kRecordBytes) {
            // Samples lie in the recording in the order of their records, so after the first that
            // reaches past the end no later one can be whole.
            if (At<uint64_t>(interrupted.index, at + 4) + At<uint32_t>(interrupted.index, at + 20) > recordingBytes)
                break;
            ++counts.at(At<int32_t>(interrupted.index, at));
        }
        return counts;
    }

    std::array<size_t, 2> AllSamples() const { return {video.packets.size(), sound.packets.size()}; }

    /// Repairs a copy, and expects a finished recording with that many samples. Without any, both files stay as they
    /// were, unless the index names no sample at all: then the recording is finished without tracks.
    void ExpectRepairs(const Snapshot& snapshot, std::array<size_t, 2> counts) {
        // Works in a folder of its own, so that the files of the fixture stay as they are for the
        // next state.
        const RecordingFolder copy;
        snapshot.PutInto(copy);
        copy.Repair();
        // Tells an index whose records are all unusable, which must stay, from one that holds no
        // complete record, which still lets the recording be finished.
        const bool hasRecords = snapshot.index.size() >= headerBytes + kRecordBytes;
        if (counts == std::array<size_t, 2>{} && hasRecords) {
            ASSERT_TRUE(Snapshot::Of(copy) == snapshot) << "a repair that restores nothing changes nothing";
            return;
        }
        const Bytes file = ReadBytes(copy.recording);
        ASSERT_FALSE(BoxBody(file, "moov/mvhd").empty());
        ASSERT_EQ(BoxBody(file, "skip"), Hex("'CPTF'"));
        // The counts cover samples from the start of the recording, and its first sample is a
        // picture. So no pictures means no sound either, and then no track may be there.
        ASSERT_EQ(BoxBody(file, "moov/trak").empty(), counts[0] == 0);
        if (counts[0] > 0) ExpectPackets(copy.recording, 0, video, counts[0]);
        if (counts[1] > 0) ExpectPackets(copy.recording, 1, sound, counts[1]);
        // The decoder is a process of its own, and slow to start, so it sees each set of samples once.
        if (counts[0] > 0 && decoded.insert(counts).second) {
            EXPECT_EQ(DecodeErrors(copy.recording), "");
        }
    }

    /// Every state that the files go through during `work`, which a crash could leave behind.
    std::vector<Snapshot> StatesDuring(const std::function<void()>& work) const {
        std::vector<Snapshot> states;
        // Called for each change on the disk. Returning true lets the change happen, so the work
        // runs as it would without the spy.
        const auto remember = [&](const DiskSpy::Change&) {
            states.push_back(Snapshot::Of(folder));
            return true;
        };
        // Lives only as long as this call, so repairs that are made of the states later are not
        // recorded.
        const DiskSpy spy(remember, 150);
        work();
        return states;
    }

    const EncodedStream video = EncodedStream::Video(FourCC("C264"), 6, 2);
    const EncodedStream sound = EncodedStream::Audio(FourCC("AAC "), 0.2);
    const RecordingFolder folder;
    Snapshot interrupted;
    size_t headerBytes = 0;
    std::set<std::array<size_t, 2>> decoded;
};

TEST_F(Repair, TheIndexHasItsFixedLayout) {
    const auto bytesOf = [](std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); };
    // Puts the length before the bytes as a 32-bit number. Only its lowest byte is filled in, so
    // this holds for parameter sets of up to 255 bytes.
    const auto counted = [&](std::span<const uint8_t> bytes) {
        return Bytes{uint8_t(bytes.size()), 0, 0, 0} + bytesOf(bytes);
    };
    // The header is a 16-character version, the number of streams, and then for each stream its
    // setting, two numbers and its parameter sets. For pictures the second set comes before the
    // first.
    EXPECT_EQ(Slice(interrupted.index, 0, headerBytes),
              Hex("'mp4.dump.0.0.0.1' 02000000") + bytesOf(AsBytes(video.setting)) + Hex("01000000 01000000") +
                  counted(video.extradata.Second()) + counted(video.extradata.First()) +
                  bytesOf(AsBytes(sound.setting)) + Hex("02000000 04000000") + counted(sound.extradata.First()));
    // The first picture is shown 80 ms after it is decoded.
    EXPECT_EQ(With(Slice(interrupted.index, headerBytes, kRecordBytes), 20, 0),
              Hex("00000000 2400000000000000 0000000000000000 00000000 01000000 00000000 01000000 00350c00 01000000"));
}

TEST_F(Repair, GivesWhatCloseWouldHaveGiven) {
    const LogWatch log;
    folder.Repair();
    EXPECT_FALSE(fs::exists(folder.index));
    for (const char* line : {"Begin:/", "Check version", "Begin fix file", "Get stream count:2", "Get sps size:",
                             "Get pps size:", "Get vos size:", "Rebuild mov entries", "Rewrite mov header", "End"}) {
        // Exactly once each: a step that is repeated or left out shows here even if the file comes
        // out right.
        EXPECT_EQ(log.Count(std::string("[CMP4CaptureMuxer::FixOutputFile] ") + line), 1U) << line;
    }

    const RecordingFolder other;
    const auto muxer = NewQuickTimeMuxer(other.recording);
    Record(muxer);
    ASSERT_EQ(muxer->Close(), S_OK);
    const Bytes closed = ReadBytes(other.recording), repaired = ReadBytes(folder.recording);
    // Only the boxes below are compared byte for byte. The rest of the movie box is held to the
    // same total length.
    EXPECT_EQ(repaired.size(), closed.size());
    for (const char* box : {"mdat", "moov/trak/mdia/minf", "moov/udta", "skip"}) {
        EXPECT_EQ(BoxBody(repaired, box), BoxBody(closed, box)) << box;
    }
}

TEST_F(Repair, KeepsEverySampleThatBothFilesStillHave) {
    const auto& [recording, index] = interrupted;
    // A set, because the end of one record is the start of the next and would otherwise be tried
    // twice.
    std::set<std::pair<size_t, size_t>> cuts;
    for (size_t at = headerBytes; at < index.size(); at += kRecordBytes) {
        const size_t sampleEnd = At<uint64_t>(index, at + 4) + At<uint32_t>(index, at + 20);
        // One byte short loses the sample, while a cut right behind its last byte keeps it.
        for (const size_t cut : {sampleEnd - 1, sampleEnd}) cuts.insert({cut, index.size()});
        // Cuts before the record, inside its track number, right after that number, and one byte
        // short of the whole 44.
        for (const size_t cut : {at, at + 3, at + 4, at + 43}) cuts.insert({recording.size(), cut});
    }
    for (size_t i = 0; i < 60; ++i) {
        // Cuts both files at once, at places that look random but are the same in every run. The
        // remainder keeps each cut behind the headers. For i = 1 the index keeps 131 bytes of
        // records: two whole ones and 43 bytes of a third.
        cuts.insert({36 + i * 977 % (recording.size() - 36), headerBytes + i * 131 % (index.size() - headerBytes)});
    }
    for (const auto& [recordingBytes, indexBytes] : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << recordingBytes << " and " << indexBytes);
        ExpectRepairs({Slice(recording, 0, recordingBytes), Slice(index, 0, indexBytes)},
                      SamplesWithin(recordingBytes, indexBytes));
    }
}

TEST_F(Repair, SkipsADamagedRecordAndTakesTheRest) {
    // The second picture: without it the others keep their times, and the sound is whole.
    size_t at = headerBytes;
    // The step to the next record also runs after the second picture was found, so the line below
    // goes back by one.
    for (int pictures = 0; pictures < 2; at += kRecordBytes) pictures += At<int32_t>(interrupted.index, at) == 0;
    at -= kRecordBytes;
    auto pictures = EncodedStream::Video(FourCC("C264"), 6, 2);
    pictures.packets.erase(pictures.packets.begin() + 1);

    const Bytes& index = interrupted.index;
    // The true position, so that one case can be wrong by a single byte.
    const uint64_t pos = At<uint64_t>(index, at + 4);
    // Each copy spoils one record: a track that does not exist, a position before the first sample
    // at 36 or past the end, a size that cannot be right, a record of zeros, or a time far off or
    // negative. UINT64_MAX plus a size wraps around to a small number, so a plain check of the
    // sample's end would let it pass.
    for (const Bytes& damaged :
         {With(index, at, 7), With(index, at, -1), With(index, at + 4, uint64_t{35}), With(index, at + 4, UINT64_MAX),
          With(index, at + 4, pos + 1), With(index, at + 20, UINT32_MAX), With(index, at + 20, uint32_t{3}),
          With(index, at, std::array<char, kRecordBytes>{}), With(index, at + 12, int64_t{1} << 50),
          With(index, at + 12, int64_t{-5})}) {
        // The repair before this one changed the recording and deleted the index, so both are
        // written anew.
        Snapshot{interrupted.recording, damaged}.PutInto(folder);
        const LogWatch log;
        folder.Repair();
        EXPECT_TRUE(log.Has("[CMP4CaptureMuxer::FixOutputFile] Skip record ")) << log.Text();
        EXPECT_FALSE(fs::exists(folder.index));
        ExpectPackets(folder.recording, 0, pictures);
        ExpectPackets(folder.recording, 1, sound);
    }
}

TEST_F(Repair, SkipsASoundWhoseSizeReachesIntoTheNextSample) {
    // Sound is not read, so only its neighbours can tell that its size is wrong. This is the fifth.
    size_t at = headerBytes;
    for (int sounds = 0; sounds < 5; at += kRecordBytes) sounds += At<int32_t>(interrupted.index, at) == 1;
    at -= kRecordBytes;
    auto fewer = EncodedStream::Audio(FourCC("AAC "), 0.2);
    fewer.packets.erase(fewer.packets.begin() + 4);
    const uint32_t size = At<uint32_t>(interrupted.index, at + 20);
    // One byte too many is the smallest overlap with the next sample, and a hundred is a plain
    // one.
    for (const uint32_t damaged : {size + 1, size + 100}) {
        Snapshot{interrupted.recording, With(interrupted.index, at + 20, damaged)}.PutInto(folder);
        const LogWatch log;
        folder.Repair();
        // Exactly one: the sample that follows is sound, and must not be dropped for overlapping
        // the damaged one.
        EXPECT_EQ(log.Count("[CMP4CaptureMuxer::FixOutputFile] Skip record "), 1U) << log.Text();
        ASSERT_FALSE(fs::exists(folder.index));
        ExpectPackets(folder.recording, 0, video);
        ExpectPackets(folder.recording, 1, fewer);
    }
}

TEST_F(Repair, SkipsTheLastSampleOfATrackWhoseTimeLiesFarPastTheOthersWrittenAfterIt) {
    // The last sound is followed by pictures.
    size_t last = 0;
    for (size_t at = headerBytes; at < interrupted.index.size(); at += kRecordBytes) {
        if (At<int32_t>(interrupted.index, at) == 1) last = at;
    }
    // Without a picture behind the last sound, this would test the end of the index, which is a
    // case of its own.
    ASSERT_LT(last + kRecordBytes, interrupted.index.size());
    auto shorter = EncodedStream::Audio(FourCC("AAC "), 0.2);
    shorter.packets.pop_back();
    const int64_t lastDts = At<int64_t>(interrupted.index, last + 12);
    // A lead of a second is one that a track may have, so that sample stays, at its time.
    const std::pair<int64_t, const EncodedStream*> cases[] = {{int64_t{1} << 50, &shorter}, {lastDts + 48000, &sound}};
    for (const auto& [dts, expected] : cases) {
        Snapshot{interrupted.recording, With(interrupted.index, last + 12, dts)}.PutInto(folder);
        folder.Repair();
        ASSERT_FALSE(fs::exists(folder.index));
        ExpectPackets(folder.recording, 0, video);
        // The sample that stays carries the changed time, so it no longer matches the stream's
        // packet and only the number of packets can be compared.
        if (expected == &sound) {
            EXPECT_EQ(ProbePackets(folder.recording, "a:0").size(), sound.packets.size());
        } else {
            ExpectPackets(folder.recording, 1, *expected);
        }
    }
}

TEST_F(Repair, SkipsTheLastRecordOfTheIndexWhenItsTimeLiesFarPastThoseWrittenBeforeIt) {
    const size_t last = interrupted.index.size() - kRecordBytes;
    ASSERT_EQ(At<int32_t>(interrupted.index, last), 0) << "the index ends with a picture";
    auto fewer = EncodedStream::Video(FourCC("C264"), 6, 2);
    fewer.packets.pop_back();
    const int64_t lastDts = At<int64_t>(interrupted.index, last + 12);
    // Goes back over any sound to the picture before the last one. The distance between the two is
    // the unit for a lead that is still plausible.
    size_t before = last - kRecordBytes;
    while (At<int32_t>(interrupted.index, before) != 0) before -= kRecordBytes;
    const int64_t interval = lastDts - At<int64_t>(interrupted.index, before + 12);
    // A few pictures late is a lead that a track may have, and the picture stays.
    const std::pair<int64_t, size_t> cases[] = {{int64_t{1} << 50, fewer.packets.size()},
                                                {lastDts + 3 * interval, video.packets.size()}};
    for (const auto& [dts, pictures] : cases) {
        Snapshot{interrupted.recording, With(interrupted.index, last + 12, dts)}.PutInto(folder);
        folder.Repair();
        ASSERT_FALSE(fs::exists(folder.index));
        ExpectPackets(folder.recording, 1, sound);
        EXPECT_EQ(ProbePackets(folder.recording, "v:0").size(), pictures) << dts;
        // Where the last picture stays, its time differs from the stream's, so the packets are
        // compared only where it was dropped.
        if (pictures == fewer.packets.size()) ExpectPackets(folder.recording, 0, fewer);
    }
}

TEST_F(Repair, ChecksEveryRecordThatItsNeighboursDoNotVouchFor) {
    // Far from both ends of a long recording, the samples are read only where the records disagree.
    auto pictures = EncodedStream::Video(FourCC("C264"), 700);
    const RecordingFolder longer;
    WriteStreams(*NewQuickTimeMuxer(longer.recording), {&pictures});
    const Snapshot recorded = Snapshot::Of(longer);
    // With a single stream the records follow the packets one for one, so this record, 350 from
    // the end, belongs to the packet that is erased below.
    const size_t at = recorded.index.size() - kRecordBytes * 350;
    // The second value is the position of the record before. Giving it to the damaged record makes
    // two records claim the same place.
    const uint64_t pos = At<uint64_t>(recorded.index, at + 4), before = At<uint64_t>(recorded.index, at + 4 - 44);
    pictures.packets.erase(pictures.packets.end() - 350);

    for (const Bytes& damaged :
         {With(recorded.index, at + 4, pos + 1), With(recorded.index, at + 4, before),
          With(recorded.index, at + 20, uint32_t{3}),
          With(recorded.index, at + 20, At<uint32_t>(recorded.index, at + 20) + 1),
          With(recorded.index, at + 12, int64_t{1} << 40), With(recorded.index, at + 12, int64_t{-1}),
          // Earlier than the record before it, but not than the one before that: the record after it tells which of
          // the two is wrong.
          With(recorded.index, at + 12, At<int64_t>(recorded.index, at + 12 - 2 * kRecordBytes) + 1)}) {
        Snapshot{recorded.recording, damaged}.PutInto(longer);
        const LogWatch log;
        longer.Repair();
        // One skip only: the neighbours that contradict the damaged record are right and must be
        // kept.
        EXPECT_EQ(log.Count("[CMP4CaptureMuxer::FixOutputFile] Skip record "), 1U) << log.Text();
        ASSERT_FALSE(fs::exists(longer.index));
        ExpectPackets(longer.recording, 0, pictures);
    }
}

TEST_F(Repair, TakesOfEveryTrackOnlyWhatReachedTheDiskWhenTheRestReadsAsZeros) {
    // After a loss of power the file may be longer than what reached the disk, and the rest reads as zeros. Here that
    // begins with a picture or a sound.
    const auto firstOf = [&](int track, size_t from) {
        // Finds where the first sample of a track at or behind a position begins. If there is
        // none, it gives the end of the recording, and then nothing would be lost.
        for (size_t at = headerBytes; at < interrupted.index.size(); at += kRecordBytes) {
            const size_t pos = At<uint64_t>(interrupted.index, at + 4);
            if (At<int32_t>(interrupted.index, at) == track && pos >= from) return pos;
        }
        return interrupted.recording.size();
    };
    const size_t size = interrupted.recording.size();
    for (const size_t lost : {firstOf(0, size / 3), firstOf(1, size / 3), firstOf(1, size * 2 / 3)}) {
        SCOPED_TRACE(testing::Message() << "zeros from " << lost);
        Bytes recording = interrupted.recording;
        // The length stays the same, so the sizes and positions in the index still fit the file
        // and only the content tells what is missing.
        std::fill(recording.begin() + lost, recording.end(), 0);
        const auto whole = SamplesWithin(lost, interrupted.index.size());
        // Makes sure that sound was lost at all, or the case would prove nothing.
        ASSERT_LT(whole[1], sound.packets.size());
        // Each track ends with the last of its samples that is whole, so they end together.
        ExpectRepairs({recording, interrupted.index}, whole);
        // ExpectRepairs skips the decoder for counts it has seen before, so the result is decoded
        // here in any case.
        const RecordingFolder copy;
        Snapshot{recording, interrupted.index}.PutInto(copy);
        copy.Repair();
        EXPECT_EQ(DecodeErrors(copy.recording), "");
    }
}

TEST_F(Repair, TakesTheSilenceOfPcmAsFarAsTheOtherTracksReach) {
    // A killed process leaves all that it wrote, and with nothing else recorded no track ends before that silence.
    auto silent = EncodedStream::Audio(FourCC("S16L"), 1);
    // Silent PCM is zeros too, so these ten packets look just like a part that never reached the
    // disk.
    for (auto packet = silent.packets.end() - 10; packet != silent.packets.end(); ++packet) {
        std::fill(packet->bytes.begin(), packet->bytes.end(), 0);
    }
    const RecordingFolder quiet;
    WriteStreams(*NewQuickTimeMuxer(quiet.recording), {&silent});
    quiet.Repair();
    ASSERT_FALSE(fs::exists(quiet.index));
    ExpectPackets(quiet.recording, 0, silent);

    // Beside pictures, zeros past the last of them are a loss or silence: either way they do not lengthen the
    // recording. Here the pictures end in the first half, the sound goes on, and its last quarter reads as zeros.
    const auto pictures = EncodedStream::Video(FourCC("C264"), 12), tone = EncodedStream::Audio(FourCC("S16L"), 1);
    const RecordingFolder lost;
    WriteStreams(*NewQuickTimeMuxer(lost.recording), {&pictures, &tone});
    Bytes recording = ReadBytes(lost.recording);
    // The quarter is measured over the whole file. Of 1000 bytes, those from 750 on become zeros.
    std::fill(recording.begin() + recording.size() * 3 / 4, recording.end(), 0);
    WriteBytes(lost.recording, recording);
    lost.Repair();
    ASSERT_FALSE(fs::exists(lost.index));
    ExpectPackets(lost.recording, 0, pictures);
    // The exact number of sounds is left open. It must be smaller than what was recorded, and
    // those that remain must be the first ones, each at its time.
    const size_t heard = ProbePackets(lost.recording, "a:0").size();
    EXPECT_LT(heard, tone.packets.size());
    ExpectPackets(lost.recording, 1, tone, heard);
}

TEST_F(Repair, LeavesAloneWhatItCannotOrNeedNotRepair) {
    const auto& [recording, index] = interrupted;
    const Bytes ftyp = Slice(recording, 0, 20);
    // The number behind the first stream's setting, after 16 bytes of version and 4 of stream
    // count. The length of its first parameter set follows 8 bytes later.
    constexpr size_t kKindAt = 20 + kSettingBytes;
    Bytes withoutTracks = index;
    // Only tracks 0 and 1 exist, so every record is whole and yet names no track of the recording.
    for (size_t at = headerBytes; at < index.size(); at += kRecordBytes) withoutTracks = With(withoutTracks, at, 2);
    // Another recording of the same kind, but with other pictures and more sound.
    const auto otherVideo = EncodedStream::Video(FourCC("C264"), 12, 0);
    const auto otherSound = EncodedStream::Audio(FourCC("AAC "), 0.5);
    const RecordingFolder otherFolder;
    WriteStreams(*NewQuickTimeMuxer(otherFolder.recording), {&otherVideo, &otherSound});
    const Snapshot other = Snapshot::Of(otherFolder);
    // The cases follow the order of the checks: version, boxes of the recording, streams, samples.
    // A box size of 1 announces a 64-bit size. In the second 'moov' case that is 0x11, or 17: a
    // header of 16 and one byte, so 'moov' begins right behind it. The size of all ff bytes would
    // overflow when added to a position. The 35 bytes end one short of the 'mdat' header.
    const std::pair<Snapshot, const char*> cases[] = {
        {{recording, With(index, 15, '2')}, "Version not compatible"},
        {{recording, Slice(index, 0, 15)}, "Version not compatible"},
        {{Slice(recording, 0, 7), index}, "no ftyp return"},
        {{With(recording, 4, 'F'), index}, "no ftyp return"},
        {{Slice(recording, 0, 35), index}, "no mdat return"},
        {{ftyp + Hex("00000001 'free' ffffffffffffffff 00000000 'mdat'"), index}, "no mdat return"},
        {{ftyp + Hex("00000008 'moov' 00000000 'mdat'"), index}, "found moov return"},
        {{ftyp + Hex("00000001 'mdat' 0000000000000011 ee 00000008 'moov'"), index}, "found moov return"},
        {{recording, Slice(index, 0, 19)}, "Stream count error"},
        {{recording, With(index, 16, 257)}, "Stream count error"},
        {{recording, With(index, 16, -1)}, "Stream count error"},
        {{recording, With(index, kKindAt, 3)}, "Stream parse error"},
        {{recording, With(index, kKindAt + 8, INT32_MAX)}, "Stream parse error"},
        {{recording, With(index, kKindAt + 8, -5)}, "Stream parse error"},
        {{recording, Slice(index, 0, 100)}, "Stream parse error"},
        {{recording, Slice(index, 0, headerBytes - 1)}, "Stream parse error"},
        {{Slice(recording, 0, 36), index}, "No sample to restore, skip"},
        {{recording, withoutTracks}, "No sample to restore, skip"},
        {{recording, other.index}, "Index does not describe the recording, skip"},
        {{other.recording, index}, "Index does not describe the recording, skip"},
    };
    for (const auto& [snapshot, reason] : cases) {
        snapshot.PutInto(folder);
        const LogWatch log;
        folder.Repair();
        EXPECT_TRUE(log.Has(std::string("[CMP4CaptureMuxer::FixOutputFile] ") + reason)) << log.Text();
        // A refusal must leave both files byte for byte as they were, the index included, so that
        // nothing is lost by trying.
        EXPECT_TRUE(Snapshot::Of(folder) == snapshot) << reason;
    }

    // Without an index there is nothing to do, and neither that nor a null path may leave a line
    // in the log.
    fs::remove(folder.index);
    const LogWatch log;
    folder.Repair();
    CaptureFixMP4File(nullptr);
    EXPECT_FALSE(log.Has("FixOutputFile"));
    // A directory under the index's name is not an index, and must be refused without being read
    // as one.
    fs::create_directory(folder.index);
    folder.Repair();
    EXPECT_TRUE(log.Has("[CMP4CaptureMuxer::FixOutputFile] Not capture file, skip"));

    // An index that has another name is somebody else's file, even one that reads as an index.
    fs::remove(folder.index);
    interrupted.PutInto(folder);
    fs::create_hard_link(folder.index, folder / "elsewhere");
    folder.Repair();
    // The same log has been running since before the directory was tried, so this is the second
    // refusal.
    EXPECT_EQ(log.Count("[CMP4CaptureMuxer::FixOutputFile] Not capture file, skip"), 2U);
    EXPECT_TRUE(Snapshot::Of(folder) == interrupted);
}

TEST_F(Repair, FinishesARecordingThatWasStoppedBeforeItsFirstSample) {
    {
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        // Held until the end of the block, so that the streams are there when the recording is
        // opened. No packet is written and Close is not called.
        const auto tracks = {video.AddTo(*muxer), sound.AddTo(*muxer)};
        ASSERT_EQ(muxer->Open(), S_OK);
    }
    // A type box of 20 bytes, a spare box of 8 and the 8-byte header of the media data. Samples
    // begin right behind them.
    ASSERT_EQ(fs::file_size(folder.recording), 36U);
    const Snapshot stopped = Snapshot::Of(folder);
    // The first record may have been cut short, with its sample on the disk or not.
    for (const Snapshot& snapshot : {stopped, Snapshot{interrupted.recording, Slice(interrupted.index, 0, headerBytes)},
                                     Snapshot{interrupted.recording, Slice(interrupted.index, 0, headerBytes + 43)}}) {
        snapshot.PutInto(folder);
        const LogWatch log;
        folder.Repair();
        EXPECT_TRUE(log.Has("[CMP4CaptureMuxer::FixOutputFile] End")) << log.Text();
        EXPECT_FALSE(fs::exists(folder.index));
        const Bytes file = ReadBytes(folder.recording);
        // The header of the media data begins at 28 and counts its own 8 bytes. A recording of 36
        // bytes gives 8, one of 1036 gives 1008: sample bytes that no record names stay inside the
        // box.
        const uint32_t mediaDataBytes = 8 + snapshot.recording.size() - 36;
        // Sizes of boxes are stored with the highest byte first, so the expected value is swapped.
        EXPECT_EQ(At<uint32_t>(file, 28), __builtin_bswap32(mediaDataBytes));
        EXPECT_FALSE(BoxBody(file, "moov/mvhd").empty());
        EXPECT_FALSE(BoxBody(file, "moov/udta").empty());
        EXPECT_TRUE(BoxBody(file, "moov/trak").empty());
        EXPECT_EQ(BoxBody(file, "skip"), Hex("'CPTF'"));
        EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "format=nb_streams", "-of", "csv=p=0",
                           folder.recording}),
                  "0\n");
    }
}

TEST_F(Repair, LeavesARecordingThatIsBeingWrittenToItsWriter) {
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    Record(muxer);
    // Packets may reach the disk after the calls that wrote them have returned, so this waits
    // until both files are complete. From then on a change could only come from the repair.
    ASSERT_TRUE(WaitUntil([&] { return Snapshot::Of(folder) == interrupted; }));
    const Snapshot live = Snapshot::Of(folder);
    const LogWatch log;
    folder.Repair();
    EXPECT_TRUE(log.Has("[CMP4CaptureMuxer::FixOutputFile] Another writer holds the recording, skip")) << log.Text();
    EXPECT_TRUE(Snapshot::Of(folder) == live);

    // The writer must still be able to finish as if no repair had been tried.
    ASSERT_EQ(muxer->Close(), S_OK);
    EXPECT_FALSE(fs::exists(folder.index));
    ExpectPackets(folder.recording, 0, video);
    ExpectPackets(folder.recording, 1, sound);
}

TEST_F(Repair, RemovesAnIndexThatWasNeverFinished) {
    WriteText(RenewalPathOf(folder), "half an index");
    folder.Repair();
    // The leftover goes in addition to the usual repair, which still uses up the real index.
    EXPECT_FALSE(fs::exists(RenewalPathOf(folder)));
    EXPECT_FALSE(fs::exists(folder.index));
}

// A host's path is held to the rule of every path that the library takes, for a recording that was moved as well.
TEST_F(Repair, TakesExactlyThePathsThatTheLibraryTakes) {
    const TempFolder other;
    for (const HostPath& c : PathsAtTheLimits(other.Path(), ".mov")) {
        SCOPED_TRACE(c.what);
        const fs::path recording = ToUtf8(c.path), index = recording.string() + ".midx";
        WriteBytes(recording, interrupted.recording);
        WriteBytes(index, interrupted.index);
        const LogWatch log;
        CaptureFixMP4File(c.path.c_str());
        EXPECT_EQ(log.Has("FixOutputFile] The path is too long or has no UTF-8 form, skip"), !c.isTaken);
        // A path that is refused leaves the recording without a movie header and the index in
        // place. One that is taken gives the opposite of both.
        EXPECT_EQ(BoxBody(ReadBytes(recording), "moov/mvhd").empty(), !c.isTaken);
        EXPECT_EQ(fs::exists(index), !c.isTaken);
    }
}

TEST_F(Repair, FinishesWhatACrashAtAnyPointOfCloseLeaves) {
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    const auto states = StatesDuring([&] {
        Record(muxer);
        muxer->Close();
    });
    size_t duringClose = 0;
    for (const Snapshot& state : states) {
        // Leaves the states between the last record and the removal of the index. In the others
        // the index is still growing or already gone.
        if (state.index != interrupted.index) continue;
        SCOPED_TRACE(testing::Message() << "crash at " << state.recording.size());
        // All samples are expected as soon as the index is complete, so this also holds the writer
        // to putting a sample on the disk no later than its record.
        ExpectRepairs(state, AllSamples());
        ++duringClose;
    }
    // Guards against a loop that skipped nearly every state and so checked nothing.
    EXPECT_GT(duringClose, 10U);
}

TEST_F(Repair, CanItselfBeInterruptedAtAnyPoint) {
    folder.Repair();
    const Bytes finished = ReadBytes(folder.recording);
    const size_t samplesEnd = interrupted.recording.size();
    // The same recording with the 64-bit form of the media data header, which fills the same 16
    // bytes. The box begins at 20, so its size is samplesEnd - 20, written into the two lowest
    // bytes: 50000 becomes c3 50. This needs a recording below 64 KiB.
    const Bytes largeHeader = Slice(finished, 0, 20) + Hex("00000001 'mdat' 000000000000") +
                              Bytes{uint8_t((samplesEnd - 20) >> 8), uint8_t(samplesEnd - 20)} + Slice(finished, 36);
    // In the first, the new movie box comes to lie where the index expects samples. In the others, it makes the stump
    // of the old one as long as that claims to be.
    for (const Bytes& cut : {Slice(interrupted.recording, 0, samplesEnd - 700), Slice(finished, 0, samplesEnd + 900),
                             Slice(largeHeader, 0, samplesEnd + 900)}) {
        Snapshot{cut, interrupted.index}.PutInto(folder);
        const auto states = StatesDuring([&] { folder.Repair(); });
        EXPECT_GT(states.size(), 10U);
        for (const Snapshot& state : states) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut.size() << ", crash at " << state.recording.size());
            // Counted from the cut that the first repair was given, not from the state. That
            // repair makes the file longer again, and records of lost samples would then seem to
            // be covered by it.
            ExpectRepairs(state, SamplesWithin(cut.size(), interrupted.index.size()));
        }
    }
}

TEST_F(Repair, FinishesLaterWhatAFullDiskStopped) {
    const size_t samplesEnd = interrupted.recording.size();
    // The disk fills up among the samples, right behind the last of them, and 900 bytes into what
    // Close writes after them.
    for (const size_t room : {samplesEnd / 2, samplesEnd, samplesEnd + 900}) {
        SCOPED_TRACE(testing::Message() << "room for " << room);
        {
            const DiskSpy spy(
                [&](const DiskSpy::Change& change) {
                    // Only the recording runs out of room, while the index can still grow. With
                    // room for 1000 bytes, 100 bytes at 900 still fit and at 901 they do not.
                    return change.file != folder.recording || change.offset + change.size <= room;
                },
                20);
            const LogWatch log;
            const auto muxer = NewQuickTimeMuxer(folder.recording);
            Record(muxer);
            EXPECT_EQ(muxer->Close(), E_FAIL);
            EXPECT_TRUE(log.Has("Error: [CMP4CaptureMuxer::Close] write Failed File:" + folder.recording.string()));
            folder.Repair();  // Too early: there is still no room.
        }
        // Read after the block, when the spy is gone and there is room again, so that the repair
        // below can succeed.
        const Snapshot left = Snapshot::Of(folder);
        EXPECT_LE(left.recording.size(), samplesEnd) << "a half-written movie box is taken back";
        ExpectRepairs(left, SamplesWithin(left.recording.size(), interrupted.index.size()));
    }
}

TEST_F(Repair, AFailedSyncKeepsTheIndex) {
    for (const int failing : {1, 2}) {
        int syncs = 0;
        // The counter moves only for syncs, since the first comparison settles all other changes.
        // Just the sync whose turn it is fails.
        const DiskSpy spy(
            [&](const DiskSpy::Change& change) { return change.kind != DiskSpy::kSync || ++syncs != failing; });
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        Record(muxer);
        EXPECT_EQ(muxer->Close(), E_FAIL);
        // The index is what a later repair needs, so it may go only after both syncs have
        // succeeded.
        EXPECT_EQ(ReadBytes(folder.index), interrupted.index);
    }
}

TEST_F(Repair, AKilledProcessLosesNothingThatWasWritten) {
    // The index of the fixture already has the size that the child waits for. Without it, that
    // size can only come from the child's own writing.
    fs::remove(folder.index);
    const pid_t child = fork();
    if (child == 0) {
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        Record(muxer);
        static_cast<void>(WaitUntil([&] { return fs::file_size(folder.index) == interrupted.index.size(); }));
        // Ends the process with no destructor run and nothing flushed, and keeps the child from
        // going on with the parent's tests.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Proves that the child reached the kill and did not end in some other way.
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    ExpectRepairs(Snapshot::Of(folder), AllSamples());
}

TEST_F(Repair, HasTheParameterSetsThatCameAfterOpen) {
    {
        const auto muxer = NewQuickTimeMuxer(folder.recording);
        ComPtr<ICaptureESStream> pictures;
        // No parameter sets yet, so the index that Open writes lacks those of the pictures.
        ASSERT_EQ(muxer->NewESStream(&video.setting, nullptr, pictures.Put()), S_OK);
        const auto microphone = sound.AddTo(*muxer);
        ASSERT_EQ(muxer->Open(), S_OK);

        const auto emptyIndex = fs::file_size(folder.index);
        for (const EncodedPacket& packet : sound.packets) sound.Write(*microphone, packet);
        // Makes sure that records are in the index before the parameter sets arrive, so its header
        // has to change without losing them.
        ASSERT_TRUE(WaitUntil([&] { return fs::file_size(folder.index) > emptyIndex; }));
        pictures->SetExtradata(&video.extradata);
        for (const EncodedPacket& packet : video.packets) video.Write(*pictures, packet);
    }
    ExpectRepairs(Snapshot::Of(folder), AllSamples());
    // Just the recording and its index: a renewed index must not leave its temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 2);
}

TEST_F(Repair, HandlesEveryStreamThatARecordingCanHave) {
    EncodedStream tone = EncodedStream::Audio(FourCC("S16L"), 0.13, 8000, 1);
    tone.extradata.kind = static_cast<ExtradataKind>(9);  // Must not spoil the index.
    const auto marks = EncodedStream::Data(FourCC("mark"), RECORD_TYPE_MARK, {"dropped"});
    // The highest number of streams that an index may name, as 257 are refused above. All but one
    // share the same tone.
    EncodedStreams streams(256, &tone);
    streams[1] = &marks;
    WriteStreams(*NewQuickTimeMuxer(folder.recording), streams);
    folder.Repair();
    // The marks get no track, so 255 tracks remain, numbered 0 to 254. Number 1 is already the
    // tone behind the marks.
    for (const int index : {0, 1, 16, 254}) ExpectPackets(folder.recording, index, tone);
}

TEST_F(Repair, GoesPastFourGibibytes) {
    // The samples are moved to the end of a sparse file.
    const Bytes samples = Slice(interrupted.recording, 36);
    // The 32-bit size includes its header of 8: 0xFFFFFFF7 gives 0xFFFFFFFF, which just fits. One
    // byte more does not, so the 16-byte header takes over the place of the 'wide' box as well:
    // 0xFFFFFFF8 + 16 is 0x100000008. The samples can stay at 36 either way.
    const std::pair<uint64_t, const char*> cases[] = {{0xFFFFFFF7, "00000008 'wide' ffffffff 'mdat'"},
                                                      {0xFFFFFFF8, "00000001 'mdat' 0000000100000008"},
                                                      {0x100000700, "00000001 'mdat' 0000000100000710"}};
    for (const auto& [sampleBytes, header] : cases) {
        // Puts the end of the samples at 36 + sampleBytes. The positions in the index have to move
        // by the same distance.
        const uint64_t shift = sampleBytes - samples.size();
        Snapshot moved{Slice(interrupted.recording, 0, 36), interrupted.index};
        for (size_t at = headerBytes + 4; at < moved.index.size(); at += kRecordBytes) {
            moved.index = With(moved.index, at, At<uint64_t>(moved.index, at) + shift);
        }
        moved.PutInto(folder);
        File file(Wide(folder.recording), File::kUpdate);
        // Writing far past the end leaves a gap that takes no room on the disk and reads as zeros.
        ASSERT_TRUE(file.WriteAt(36 + shift, samples));

        folder.Repair();
        Bytes written(16);
        ASSERT_TRUE(file.ReadAt(20, written));
        EXPECT_EQ(written, Hex(header));
        ExpectPackets(folder.recording, 0, video);
        ExpectPackets(folder.recording, 1, sound);
    }
    // Only the last and largest recording is decoded, as the decoder is slow to start.
    EXPECT_EQ(DecodeErrors(folder.recording), "");
}

TEST_F(Repair, EndsTheRecordingWithWhatItCanUseOfTheSideData) {
    const std::string tables = "'CPTF' 01000000 00010000 'keyb' 00000000 01000000 00010000 06000000";
    // An entry of 32 bytes, whose 64-bit offset has its lowest byte filled in by the caller.
    const auto entry = [](const char* offset) {
        return std::string("00010000 00000000") + offset + "00000000000000 0700000000000000 02000000 00000000";
    };
    // A payload between the marks af and df, with its entry in front: 1 + 32 + 2 + 1 = 36 bytes.
    // Its offset 99 is wrong on purpose.
    const std::string record = "af" + entry("99") + "'hi' df";
    const std::string framed = tables + "ff00000000000000 00000000 'EXID' 09000000";
    // The box is all that may follow the movie box. In the long case, one record is taken and
    // reading stops at the next, which lacks its df, even though a good one follows. The wrong
    // count 9 becomes 1. Counted from 'CPTF', the payload lies at 32 + 20 + 1 + 32 = 85, or 0x55,
    // and the list of entries at 32 + 20 + 36 = 88, or 0x58. With no record that list would begin
    // at 52, or 0x34.
    const struct {
        std::string sideData;
        std::string box;
        bool isKept;
    } cases[] = {
        {"", "0000000c 'skipCPTF'", false},
        {"'hi'", "0000000c 'skipCPTF'", true},
        {"'other'", "0000000c 'skipCPTF'", true},
        {"'CPTF' 0000", "0000000c 'skipCPTF'", true},
        {tables + "0000000000000000 00000000 'payloads'", "00000028 'skip'" + tables, true},
        {"'CPTF' 00000000 ffffff7f 0102030405060708 09", "0000001c 'skipCPTF' 00000000 ffffff7f 0102030405060708",
         true},
        {framed + record + "af" + entry("99") + "'hi' 00" + record,
         "00000080 'skip'" + tables + "5800000000000000 00000000 'EXID' 01000000" + record + entry("55"), false},
        {framed + "af", "0000003c 'skip'" + tables + "3400000000000000 00000000 'EXID' 00000000", false},
    };
    for (const auto& [sideData, box, isKept] : cases) {
        interrupted.PutInto(folder);
        WriteBytes(folder.sideData, Hex(sideData));
        folder.Repair();
        const Bytes file = ReadBytes(folder.recording);
        // The movie box begins where the samples end and has a header of 8 bytes. Taking all that
        // follows it also shows that nothing comes after the expected box.
        EXPECT_EQ(Slice(file, interrupted.recording.size() + 8 + BoxBody(file, "moov").size()), Hex(box)) << sideData;
        EXPECT_EQ(fs::exists(folder.sideData), isKept) << sideData;
    }
}

}  // namespace
