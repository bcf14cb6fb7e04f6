/*
 * Covers the services around the capture: the log, the application folder, the clock, the creation
 * of components and the plug-in list. The log and the folder are tested through separate programs,
 * whose environment and library location the test chooses and whose output it reads after they
 * exit. The rest is called directly in this process. A recurring check is that a failed call
 * leaves no stale or partial answer behind.
 */
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <sstream>

#include "Interface/ScreenCapture.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureBase/CreationEntry.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Process.h"

namespace {

using testing::Each, testing::ElementsAre, testing::EndsWith, testing::MatchesRegex, testing::SizeIs;

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

/// What the log writer leaves on standard error.
std::vector<std::string> WriteLog(const std::string& setting) {
    // Waits for the exit before reading, so the text is complete.
    Process writer({LOG_WRITER}, {"SCREENCAPTURE_LOG=" + setting});
    EXPECT_EQ(writer.Wait(), 0);
    return Lines(writer.Errors());
}

TEST(Log, WritesOnlyErrorsUnlessItIsGivenAPlace) {
    // The writer logs 4 lines itself and 50 from each of 4 threads: 4 + 200.
    constexpr size_t kLines = 204;
    // Each call ends up as one line: the line break inside the first text becomes a space. In the
    // third, the precision of "%.3s" counts characters, so the euro sign and "cu" remain. The Info
    // lines name error.mov and are still not taken for errors.
    EXPECT_THAT(WriteLog(""), ElementsAre(EndsWith("] Error: Gr\u00FC\u00DFe \U0001F3AC -7 \u00E4.mov 0.5"),
                                          EndsWith("] [Color-Converter] Error: the picture is not of its format"),
                                          EndsWith("] Error: bad\uFFFDbyte and \u20ACcu lone \uFFFD 7")));
    EXPECT_THAT(WriteLog("stderr"), SizeIs(kLines));

    const TempFolder folder;
    // The second run must append to the first one's file, which is why twice kLines are expected.
    for (int run = 0; run < 2; ++run) EXPECT_THAT(WriteLog(folder / "log"), SizeIs(0));
    const auto lines = Lines(ReadText(folder / "log"));
    EXPECT_THAT(lines, SizeIs(2 * kLines));
    // Matching every line from date to last word shows that the threads' lines are not mixed into
    // each other.
    EXPECT_THAT(lines, Each(MatchesRegex(
                           "[-0-9]{10}T[:.0-9]{12}Z \\[[0-9]+\\] (Error.*0\\.5|Error.* 7|Warn.*d|\\[Color.*format|"
                           "Info: error.mov 0x.{8})")));

    // A pipe that nobody reads is no place: the errors go where they would go without one.
    const fs::path unread = folder / "unread";
    // Opening a pipe for writing normally blocks until someone reads it, which would hang the host
    // at its first log line.
    ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
    const auto told = WriteLog(unread);
    // The three errors and the message about the place itself.
    EXPECT_THAT(told, SizeIs(4));
    EXPECT_THAT(told, testing::Contains("Error: cannot open the log file " + unread.string()));
}

TEST(AppPath, IsTheFolderOfTheLibraryExactlyOrNone) {
    const TempFolder folder;
    for (const auto& [name, answer] : {std::pair{"Ablage f\u00FCr Programme", "Ablage f\u00FCr Programme"},
                                       {"app\xFF"
                                        "name",
                                        ""},
                                       {"app\xED\xA0\x80", ""}}) {
        SCOPED_TRACE(name);
        const fs::path app = folder / name;
        fs::create_directories(app);
        // The copy is what gets loaded, so the answer has to follow the library's own location and
        // not that of the program.
        fs::copy_file(LOG_LIBRARY, app / "libZR_Log.so");
        Process writer({APP_PATH_WRITER, app / "libZR_Log.so"}, {"SCREENCAPTURE_LOG="});
        ASSERT_EQ(writer.Wait(), 0);
        // Never a shorter folder, from which other libraries would be loaded.
        EXPECT_EQ(writer.Output(), *answer ? (folder / answer).string() : "");
        // The error must appear exactly when no folder is answered, so a refusal is never silent.
        EXPECT_EQ(writer.Errors().find("Error: GetAppPath the name of the application folder is not UTF-8") !=
                      std::string::npos,
                  !*answer);
    }
}

TEST(CaptureClock, IsTheMonotonicClockAndSleepsToAbsoluteTimes) {
    const auto monotonic = [] { return FromMonotonicNs(std::chrono::steady_clock::now().time_since_epoch().count()); };
    const int64_t before = monotonic();
    const int64_t deadline = NowNs() + 5 * kNanosecondsPerMillisecond;
    Zr_SleepToNS.load()(deadline);
    const int64_t woken = NowNs();
    EXPECT_GE(woken, deadline);
    EXPECT_GT(woken, before);
    // Lying between two readings of the steady clock shows that both count from the same origin.
    EXPECT_LE(woken, monotonic());
    // A deadline already past returns how late it is instead of sleeping: at least the second
    // subtracted here.
    EXPECT_GE(Zr_SleepToNS.load()(woken - kNanosecondsPerSecond), kNanosecondsPerSecond);
}

TEST(ComSupport, ParsesIdentifiersInEitherCaseAndNothingElse) {
    GUID guid{};
    EXPECT_EQ(CLSIDFromString(L"E6B4BCA6-D1A2-405d-8f64-8B4D826CD570", &guid), S_OK);
    EXPECT_EQ(guid, (GUID{0xE6B4BCA6, 0xD1A2, 0x405D, {0x8F, 0x64, 0x8B, 0x4D, 0x82, 0x6C, 0xD5, 0x70}}));
    // The longer two have the right length, and each is wrong in one place: a G that is no
    // hexadecimal digit, and a 0 where the first hyphen belongs.
    for (const wchar_t* text :
         {L"", L"E6B4BCA6-D1A2-405d-8f64-8B4D826CD57G", L"E6B4BCA60D1A2-405d-8f64-8B4D826CD570"}) {
        EXPECT_EQ(CLSIDFromString(text, &guid), E_FAIL);
    }
}

TEST(ComSupport, CreatesItsOwnClassesAndRefusesUnknownOnes) {
    const auto external = CreationEntry().Create<INLECaptureMgr>(CLSID_NLECaptureMgr);
    int devices = -1;
    ASSERT_TRUE(external);
    EXPECT_EQ(external->GetCaptureCount(&devices), S_OK);
    EXPECT_EQ(devices, 0);

    // Any value but null will do, so that the null below proves the failed call wrote it.
    void* out = &out;
    EXPECT_EQ(ZRCreateInstance(&CLSID_CPlayDecMgr, nullptr, 1, &IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST(XmlReader, ListsRowsInOrderAndSkipsBrokenOnes) {
    const TempFolder folder;
    // Two rows should remain for "AAC ". The others have another code, one without its trailing
    // space, another element name, no file, or a file name broken by 0xFF.
    WriteText(folder / "list.xml", R"(<PlugIns>
        <Encoder fourcc="AAC " file="z.so"/> <Encoder fourcc="C264" file="video.so"/> <Encoder fourcc="AAC" file="x"/>
        <Container fourcc="AAC " file="box.so"/> <Encoder fourcc="AAC "/> <Encoder fourcc="AAC " file="ä.so"/>
        <Encoder fourcc="AAC " file="cut)"
                                   "\xFF"
                                   R"(.so"/>
    </PlugIns>)");
    // Its one entry is whole, but the document breaks off after it, so the load fails and the rows
    // of list.xml must be gone too.
    WriteText(folder / "cut.xml", R"(<PlugIns><Encoder fourcc="AAC " file="z.so"/><Enc)");
    const auto reader = CreationEntry().Create<IXMLReadLodaDLL>(CLSID_CXMLRead);
    const LogWatch log;

    ASSERT_EQ(reader->LoadFile(Wide(folder / "list.xml").c_str(), DLL_INFO_ENCODERS), S_OK);
    int32_t count = 0;
    const DllInfoRow* rows = reader->GetDllInfoList(FourCC("AAC "), &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(rows[0].fileName, L"z.so");
    EXPECT_STREQ(rows[1].fileName, L"ä.so");
    EXPECT_TRUE(log.Has("[CXMLRead] Error: LoadFile skips an entry whose file is not named in UTF-8"));

    EXPECT_EQ(reader->LoadFile(Wide(folder / "cut.xml").c_str(), DLL_INFO_ENCODERS), E_FAIL);
    EXPECT_EQ(reader->GetDllInfoList(FourCC("AAC "), &count), nullptr);
}

}  // namespace
