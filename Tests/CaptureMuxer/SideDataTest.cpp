#include "ScreenCapture/CaptureMuxer/SideData.h"

#include "Tests/CaptureMuxer/Recordings.h"
#include "Tests/Support/Probe.h"
#include "Tests/Support/Wait.h"

namespace {

/// An index entry of stream 256 at time 0. Both numbers are 32-bit, in hexadecimal digits.
std::string Entry(const std::string& offset, const std::string& size) {
    return "00010000 00000000" + offset + "00000000 0000000000000000" + size + "00000000";
}

TEST(SideData, ItsPathComesFromTheFilesOwnNameAndIsNeverTheRecording) {
    const std::pair<const wchar_t*, std::optional<std::wstring>> cases[] = {
        {L"a.b/rec.1.mov", L"a.b/rec.1.exf"},
        {L"a.b/rec", std::nullopt},
        {L"rec", std::nullopt},
        {L"rec.", L"rec.exf"},
        {L"rec.exf", L"rec.exf.exf"},
        {L"rec.EXF", L"rec.EXF.exf"},
    };
    for (const auto& [recording, sideData] : cases) EXPECT_EQ(SideDataPath(recording), sideData) << recording;
}

TEST(SideData, IsOnTheDiskWhileRecordingAndEndsUpInTheLastBox) {
    const auto video = EncodedStream::Video(FourCC("MJPG"), 3);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"down", ""});
    const auto mouse = EncodedStream::Data(FourCC("mice"), RECORD_TYPE_MOUSE, {"xy"});
    const Bytes tables =
        Hex("'CPTF' 02000000 00010000 'keyb' 00000000 01010000 'mice' 00000000"
            "03000000 00010000 06000000 00000000 01000000 01010000 05000000");
    const RecordingFolder folder;
    WriteBytes(folder.sideData, Hex("'CPTF'") + Bytes(995, 0xEE));  // An older one, longer.
    const auto muxer = NewQuickTimeMuxer(folder.recording, FourCC("SMP4"));
    WriteStreams(*muxer, {&keys, &video, &mouse});
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(folder.sideData) == tables + Bytes(12) + Hex("'downxy'"); }));

    ASSERT_EQ(muxer->Close(), S_OK);
    EXPECT_EQ(BoxBody(ReadBytes(folder.recording), "skip"),
              tables + Hex("4e00000000000000 03000000 'downxy'"
                           "00010000 00000000 4800000000000000 0000000000000000 04000000 00000000"
                           "01010000 00000000 4c00000000000000 0000000000000000 02000000 00000000"
                           "00010000 00000000 4e00000000000000 40420f0000000000 00000000 00000000"));
    EXPECT_FALSE(fs::exists(folder.sideData));
    EXPECT_EQ(DecodeErrors(folder.recording), "");
}

TEST(SideData, IsDroppedWithoutItsContainerOrAPath) {
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"down"});
    const TempFolder folder;
    fs::create_directory(folder / "a.b");
    WriteText(folder / "a.exf", "another's");
    for (const auto& [name, format] : {std::pair{"a.b/rec", FourCC("SMP4")}, {"a.mov", FourCC("CMP4")}}) {
        const auto muxer = NewQuickTimeMuxer(folder / name, format);
        WriteStreams(*muxer, {&keys});
        ASSERT_EQ(muxer->Close(), S_OK);
        EXPECT_EQ(BoxBody(ReadBytes(folder / name), "skip"), Hex("'CPTF'"));
        EXPECT_EQ(ReadText(folder / "a.exf"), "another's");
    }
}

TEST(SideData, ReadsEveryLayoutAndOnlyTheBytesThatExist) {
    const std::string empty = "'CPTF' 00000000 00000000";
    const std::string magic = Entry("00000000", "04000000");
    const struct {
        std::string block;
        bool isValid;
        size_t records;
    } cases[] = {
        {empty + "1800000000000000 01000000" + magic, true, 1},
        {empty + "1c00000000000000 'EXID' 01000000" + magic, true, 1},
        {empty + "2000000000000000 00000000 'EXID' 01000000" + magic, true, 1},
        {empty + "1c00000000000000 00000000 01000000" + magic, true, 0},
        {empty + "1800000000000000 00000000", true, 0},
        {empty + "1800000000000000 ffffff7f" + magic + "0001", true, 1},
        {empty + "1800000000000000 ffffffff" + magic, true, 0},
        {empty + "ffffffffffffff7f 01000000" + magic, true, 0},
        {empty + "f8ffffffffffffff 01000000" + magic, true, 0},
        {empty + "1800000000000000 04000000" + Entry("00000000", "ffffff7f") + Entry("00000000", "ffffffff") +
             Entry("ffffffff", "00000000") + magic,
         true, 1},
        {empty + "1800000000000000 02000000" + Entry("00000000", "58000000") + Entry("00000000", "58000000"), true, 1},
        {empty + "1800000000000000 00000000 'EXID'", false, 0},
        {"'CPTF' ffffff7f 00000000 1800000000000000 01000000" + magic, false, 0},
        {"'CPTF' ffffffff 00000000 1800000000000000 01000000" + magic, false, 0},
        {"'CPTF'", false, 0},
    };
    const TempFolder folder;
    for (const auto& [block, isValid, records] : cases) {
        WriteBytes(folder / "block", Hex("'before'" + block + "'after'"));
        const File file(Wide(folder / "block"), File::kRead);
        FileReader in(file);
        in.TakeUpTo(6);
        const SideDataReader reader(in.TakeUpTo(in.Remaining() - 5));
        EXPECT_EQ(reader.IsValid(), isValid) << block;
        auto found = reader.IndexedRecords();
        ASSERT_EQ(found.size(), records) << block;
        for (SideDataRecord& record : found) EXPECT_EQ(record.payload.Read<uint32_t>(), FourCC("CPTF"));
    }
}

TEST(SideData, ABlockTooLargeForItsBoxIsRefused) {
    const TempFolder folder;
    File sparse(Wide(folder / "block"), File::kCreate), recording(Wide(folder / "a.mov"), File::kCreate);
    ASSERT_TRUE(sparse.Truncate(0xFFFFFFF8));
    FileWriter out(recording);
    EXPECT_FALSE(WriteCarrierBox(out, FileReader(sparse)));
    EXPECT_EQ(out.Position(), 0);
}

}  // namespace
