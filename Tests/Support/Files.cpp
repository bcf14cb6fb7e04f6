/*
 * Gives tests a temporary folder, whole files read and written in binary, and paths just inside
 * and just outside the length limits. The byte functions go through the text ones. A failed write
 * throws, while a missing file reads as empty.
 */
#include "Tests/Support/Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"

TempFolder::TempFolder() {
    // mkdtemp replaces the six X in place with a name not yet in use, so `name` must be writable.
    std::string name = fs::temp_directory_path() / "screencapture-XXXXXX";
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create " + name);
    m_path = name;
}

TempFolder::~TempFolder() {
    // Taking the error code keeps remove_all from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::wstring Wide(const fs::path& path) {
    return FromUtf8(path.native());
}

namespace {

/// A path of `bytes` bytes below `folder`, in as many folders of `filler` as it takes, its last name `name` after as
/// many "a" as are left. The folders are made.
fs::path PathOfBytes(const fs::path& folder, size_t bytes, std::string_view filler, std::string_view name) {
    constexpr size_t kNameBytes = 200;  // well within what a file system allows
    std::string part;
    while (part.size() + filler.size() <= kNameBytes) part += filler;
    std::string path = folder.native();
    while (bytes - path.size() - 1 > kNameBytes + name.size()) path.append("/").append(part);
    fs::create_directories(path);
    // For 500 bytes, a folder of 20 and a name of 5, two parts of 200 bring the path to 422, and
    // 500 - 422 - 1 - 5 leaves 72 for "a". The loop stops early enough that the padding cannot go
    // below zero, if `folder` itself leaves room for the name.
    const size_t padding = bytes - path.size() - 1 - name.size();
    return path.append("/").append(padding, 'a').append(name);
}

}  // namespace

std::vector<HostPath> PathsAtTheLimits(const fs::path& folder, std::string_view name) {
    constexpr size_t kMostBytes = kMaxPathBytes - kMaxSuffixBytes;
    // The euro sign is one character but three bytes, so it reaches the byte limit with far fewer
    // characters than "c" does.
    const auto at = [&](size_t bytes, std::string_view filler) {
        return Wide(PathOfBytes(folder, bytes, filler, name));
    };
    return {
        {"the most characters", at(kMaxPathCharacters, "c"), true},
        {"a character more", at(kMaxPathCharacters + 1, "c"), false},
        {"the most bytes", at(kMostBytes, "\u20AC"), true},
        {"a byte more", at(kMostBytes + 1, "\u20AC"), false},
        {"no room for a name beside it", at(kMaxPathBytes, "\u20AC"), false},
        {"a character that UTF-8 cannot hold", Wide(folder / "a") + wchar_t{0xD800} + Wide(std::string(name)), false},
    };
}

Bytes ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return {bytes, bytes + text.size()};
}

std::string ReadText(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return std::move(text).str();
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    WriteText(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void WriteText(const fs::path& path, std::string_view text) {
    // The flush brings a failed write to light before the state of the stream is tested.
    if (!(std::ofstream(path, std::ios::binary) << text << std::flush)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
