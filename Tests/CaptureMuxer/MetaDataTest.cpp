/*
 * Checks that key and value pairs stored in a recording come back through the metadata reader, and
 * which files it refuses or reads only in part. Each test has its own folder and a single reader,
 * which it points at one file after another. Recordings come from the muxer where the round trip
 * matters; elsewhere the boxes are put together by hand, so that one size, type or position at a
 * time can be off. What was read is flattened to one string, which shows order and missing values
 * at once.
 */
#include <sys/stat.h>

#include "Common/Text/Utf8.h"
#include "ScreenCapture/CaptureMuxer/CaptureMetaDataGet.h"
#include "Tests/CaptureMuxer/Recordings.h"
#include "Tests/Support/Process.h"

namespace {

/// A box of fewer than 256 bytes.
Bytes box(const char* type, const Bytes& body) {
    return Bytes{0, 0, 0, static_cast<uint8_t>(8 + body.size())} + Hex(type) + body;
}

class MetaData : public testing::Test {
protected:
    /// "key=value;" for each pair, or "refused".
    std::string Read(const fs::path& path) const {
        // The pairs are listed even after a refusal, so a reader that still held those of the file
        // before would give "refusedtitle=..." and fail the comparison.
        std::string text = reader->InitWidthPath(Wide(path).c_str()) == S_OK ? "" : "refused";
        for (int i = 0; i < reader->GetMetaDataCount(); ++i) {
            const char *key = nullptr, *value = nullptr;
            EXPECT_EQ(reader->GetMetaData(i, &key, &value), S_OK);
            // A null value leaves out the "=": "b;" is a key without a value, "b=;" one whose
            // value is empty.
            text += key + (value ? std::string("=") + value : "") + ";";
        }
        return text;
    }

    const RecordingFolder folder;
    const ComPtr<ICaptureMetaDataGet> reader = MakeComponent<CaptureMetaData::CaptureMetaDataGet>();
};

TEST_F(MetaData, ComesBackFromAFinishedRecordingInOrder) {
    const auto video = EncodedStream::Video(FourCC("C264"), 2);
    const auto marks = EncodedStream::Data(FourCC("mark"), RECORD_TYPE_MARK, {"here"});
    // An entry in 'keys' counts 8 bytes besides the key itself, so this one has 258 (0x102), which
    // needs more than one byte of the size field.
    const std::string longKey(250, 'k');
    const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
    const auto metadata = Query<ICaptureMultiplexerMetaSetting>(muxer);
    EXPECT_EQ(metadata->AddMetaData("title", "Größe"), S_OK);
    WriteStreams(*muxer, {&video, &marks});
    // Pairs added after the samples but before Close are stored too, and a null key or value comes
    // back as an empty string.
    metadata->AddMetaData(longKey.c_str(), nullptr);
    metadata->AddMetaData(nullptr, "x");
    EXPECT_EQ(Read(folder.recording), "refused");

    ASSERT_EQ(muxer->Close(), S_OK);
    EXPECT_EQ(Read(folder.recording), "title=Größe;" + longKey + "=;=x;");
    EXPECT_EQ(
        RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of", "csv=p=0", folder.recording}),
        "Größe\n");

    const char* untouched = "untouched";
    // Three pairs have the indexes 0 to 2, so these two lie just outside. Neither output may be
    // written then.
    for (const int index : {-1, 3}) EXPECT_EQ(reader->GetMetaData(index, &untouched, &untouched), S_FALSE);
    EXPECT_STREQ(untouched, "untouched");

    // A repaired recording has no pairs.
    WriteStreams(*NewQuickTimeMuxer(folder.recording, FourCC("SMP4")), {&video, &marks});
    folder.Repair();
    EXPECT_EQ(Read(folder.recording), "");
}

TEST_F(MetaData, IsReadFromExactlyThePathsThatTheLibraryTakes) {
    const auto video = EncodedStream::Video(FourCC("C264"), 2);
    const auto muxer = NewQuickTimeMuxer(folder.recording);
    Query<ICaptureMultiplexerMetaSetting>(muxer)->AddMetaData("title", "t");
    WriteStreams(*muxer, {&video});
    ASSERT_EQ(muxer->Close(), S_OK);
    for (const HostPath& c : PathsAtTheLimits(folder.Path(), ".mov")) {
        SCOPED_TRACE(c.what);
        fs::copy_file(folder.recording, ToUtf8(c.path));
        EXPECT_EQ(reader->InitWidthPath(c.path.c_str()), c.isTaken ? S_OK : S_FALSE);
        EXPECT_EQ(reader->GetMetaDataCount(), c.isTaken ? 1 : 0);
    }
}

TEST_F(MetaData, ADamagedFileIsRefusedOrReadAsFarAsItMakesSense) {
    const auto movie = [&](const std::string& meta) {
        return box("'moov'", Hex("00000009 'trak' 00") + box("'udta'", box("'meta'", Hex("00000000" + meta))));
    };
    const Bytes ftyp = Hex("00000008 'ftyp'"), skip = Hex("0000000c 'skipCPTF'");
    // 0x24 is 8 for the header, 4 for version and flags, 4 for the count, then entries of 11 and 9
    // bytes. The first key is 'a', a zero byte and 'z', which ends at the zero when read as a C
    // string: "a".
    const std::string keys = "00000024 'keys' 00000000 00000002 0000000b 'mdtaa' 00 'z' 00000009 'mdtab'";
    // `number` is the key's place in 'keys', counted from 1; `data` is the size and type of the
    // inner box. The intact size is 0x11: a 16-byte start and the one byte 'v'.
    const auto value = [](const std::string& number, const std::string& data) {
        return "00000021 'ilst' 00000019" + number + data + "00000001 00000000 'v'";
    };
    const std::string second = value("00000002", "00000011 'data'");

    // A bad value costs only itself, and a bad key entry (size 7 is less than its own header) ends
    // the list, keeping those before it. With 'keys' of size 0, the box runs to the end of 'meta'.
    // The file as a whole is refused unless 'ftyp', 'moov' and the 'skip' holding 'CPTF' are found
    // in that order, and 'meta' comes first in 'udta'. An 'mdat' of size 0 runs to the end of the
    // file and so hides the movie.
    const std::pair<Bytes, const char*> cases[] = {
        {ftyp + Hex("00000001 'mdat' 0000000000000011 ee") + movie(keys + second) + Hex("0000000c 'skipelse'") + skip,
         "a;b=v;"},
        {ftyp + movie(keys) + skip, "a;b;"},
        {ftyp + movie(keys + value("00000003", "00000011 'data'") + second) + skip, "a;b;"},
        {ftyp + movie(keys + value("00000001", "00000011 'else'")) + skip, "a;b;"},
        {ftyp + movie(keys + value("00000001", "0000000f 'data'")) + skip, "a;b;"},
        {ftyp + movie(keys + value("00000001", "ffffffff 'data'")) + skip, "a;b;"},
        {ftyp + movie("00000000 'keys' 00000000 ffffffff 00000009 'mdtaa' 00000007 'mdta'") + skip, "a;"},
        {ftyp + movie("00000000 'keys' 00000000 00000002 00000009 'mdtaa' 7fffffff 'mdta'") + skip, "a;"},
        {ftyp + movie(keys), "refused"},
        {ftyp + skip + movie(keys), "refused"},
        {movie(keys) + skip, "refused"},
        {ftyp + Hex("00000000 'mdat'") + movie(keys) + skip, "refused"},
        {ftyp + Hex("00000001 'mdat' fffffffffffffff8") + movie(keys) + skip, "refused"},
        {ftyp + box("'moov'", Hex("00000000 'trak'")) + skip, "refused"},
        {ftyp + box("'moov'", box("'udta'", Hex("00000008 'name'"))) + skip, "refused"},
        {ftyp + box("'moov'", box("'udta'", Hex("00000008 'name'") + box("'meta'", Hex("00000000" + keys)))) + skip,
         "refused"},
    };
    for (const auto& [file, expected] : cases) {
        WriteBytes(folder.recording, file);
        EXPECT_EQ(Read(folder.recording), expected) << testing::PrintToString(file);
    }

    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here: a reader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    for (const char* name : {"missing", ".", "pipe"}) EXPECT_EQ(Read(folder / name), "refused");
    EXPECT_EQ(reader->InitWidthPath(nullptr), S_FALSE);
}

TEST_F(MetaData, ReadsLargeBoxesAndNothingBeyondTheBoxThatHoldsIt) {
    // A size of 1 means that the real one follows the type in 64 bits. It counts all 16 header
    // bytes, so the body must stay below 240 bytes to fit the single byte set here.
    const auto largeBox = [](const char* type, const Bytes& body) {
        Bytes header = Hex("00000001") + Hex(type) + Bytes{0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(16 + body.size())};
        return header + body;
    };
    const Bytes ftyp = Hex("00000008 'ftyp'"), skip = Hex("0000000c 'skipCPTF'");
    const Bytes keys = Hex("00000024 'keys' 00000000 00000002 0000000b 'mdtaa' 00 'z' 00000009 'mdtab'");
    const Bytes values = Hex("00000021 'ilst' 00000019 00000002 00000011 'data' 00000001 00000000 'v'");
    const Bytes meta = Hex("00000000") + keys + values;

    // The last two cases have values in the wrong place: after the end of 'meta' though still
    // inside 'udta', and in a second 'udta' where only the first counts. Both leave "b" without
    // its value.
    const std::pair<Bytes, const char*> cases[] = {
        {ftyp + box("'moov'", box("'udta'", largeBox("'meta'", meta))) + skip, "a;b=v;"},
        {ftyp + box("'moov'", largeBox("'trak'", Hex("00")) + largeBox("'udta'", box("'meta'", meta))) + skip,
         "a;b=v;"},
        {ftyp + largeBox("'moov'", box("'udta'", box("'meta'", meta))) + skip, "a;b=v;"},
        {ftyp + box("'moov'", box("'udta'", box("'meta'", Hex("00000000") + keys) + values)) + skip, "a;b;"},
        {ftyp +
             box("'moov'", box("'udta'", box("'meta'", Hex("00000000") + keys)) + box("'udta'", box("'meta'", meta))) +
             skip,
         "a;b;"},
    };
    for (const auto& [file, expected] : cases) {
        WriteBytes(folder.recording, file);
        EXPECT_EQ(Read(folder.recording), expected) << testing::PrintToString(file);
    }
}

}  // namespace
