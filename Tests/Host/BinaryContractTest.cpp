/*
 * Gathers the names that the built libraries export and the names that the headers declare into
 * sets, and requires the sets to be equal, so a name too many on either side fails. Regular
 * expressions find the names, in the output of `nm` and in the text of the headers. The last test
 * instead runs a plain C host on a copy of the application folder and checks the movies it leaves.
 */
#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <sstream>

#include "Tests/Support/Probe.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/TestAppFolder.h"
#include "Tests/Support/XServer.h"

namespace {

using Names = std::set<std::string>;

/// The first group of every match of `pattern` in the lines of `text`.
void Collect(const std::string& text, const char* pattern, Names& names, const std::string& prefix = "") {
    // Matching line by line lets `^` in a pattern stand for the start of each line.
    const std::regex expression(pattern);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (std::sregex_iterator match(line.begin(), line.end(), expression), end; match != end; ++match) {
            names.insert(prefix + (*match)[1].str());
        }
    }
}

// The pattern takes an address, a type letter and then the name up to the first character that is
// no word character or colon. `Foo(int)` and `Foo(long)` both become `Foo`, so overloads count
// once.
Names ExportsOf(const fs::path& library) {
    Names names;
    Collect(RunTool({"nm", "--dynamic", "--defined-only", "--demangle", library}), R"(^\w+ \w ([\w:]+))", names);
    return names;
}

/// The functions and tables that a header marks as exported.
Names DeclaredIn(const std::string& header) {
    const std::string text = ReadText(fs::path(SOURCE_DIR) / "Interface" / header);
    Names names;
    // Takes the word in front of the first bracket or semicolon: `SC_API int Run(int a);` gives
    // `Run`.
    Collect(text, R"(^SC_API [^(]*?(\w+)[(\[;])", names);
    Collect(text, R"(, (\w+)\[\d+\])", names);  // Further tables on the same line
    return names;
}

TEST(BinaryContract, TheLibraryExportsWhatItsHeadersDeclareAndNothingElse) {
    Names declared = DeclaredIn("Exports.h");
    // Added by hand, because the patterns in DeclaredIn capture a bare word and so cannot yield a
    // name with its class.
    declared.insert("CaptureMetaData::CreateInstance");
    for (const auto& header : fs::directory_iterator(fs::path(SOURCE_DIR) / "Interface")) {
        Collect(ReadText(header), R"(^SC_GUID\((\w+))", declared);
        Collect(ReadText(header), R"(^SC_IID\((\w+))", declared, "IID_");
    }
    EXPECT_THAT(ExportsOf(RealAppFolder() / "libScreenCapture.so"), testing::ContainerEq(declared));
}

TEST(BinaryContract, CompanionsAndPlugInsExportOnlyTheirOwnFunctions) {
    Names exported;
    for (const auto& file : fs::recursive_directory_iterator(RealAppFolder())) {
        const fs::path extension = file.path().extension();
        // The main library has its own test above.
        if ((extension != ".so" && extension != ".dylib") || file.path().stem() == "libScreenCapture") continue;
        exported.merge(ExportsOf(file));
    }
    Names declared;
    for (const char* header : {"Com.h", "Companions.h", "PlugIns.h"}) declared.merge(DeclaredIn(header));
    EXPECT_THAT(exported, testing::ContainerEq(declared));
}

TEST(BinaryContract, PlainCUsesEveryClassThroughSlotNumbersFromACopyOfTheApplicationFolder) {
    const XServer server(320, 240);
    const TempFolder folder;
    const fs::path app = folder / "Ablage für Programme";
    fs::copy(RealAppFolder(), app, fs::copy_options::recursive);

    // Loaded by a relative path, from a folder that the host then leaves.
    RunTool({"env", "--chdir", app, SLOT_HOST, "./libScreenCapture.so", folder.Path()});
    for (const char* file : {"slots.mov", "copy.mov", "older.mp4"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(DecodeErrors(folder / file), "");
        EXPECT_EQ(ProbeStream(folder / file, "v:0", "width"), "160");
        EXPECT_EQ(ProbeStream(folder / file, "v:0", "height"), "120");
    }
}

}  // namespace
