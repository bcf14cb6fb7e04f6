#include "Tests/Support/Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Common/Text/Utf8.h"

TempFolder::TempFolder() {
    std::string name = fs::temp_directory_path() / "screencapture-XXXXXX";
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create " + name);
    m_path = name;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::wstring Wide(const fs::path& path) {
    return FromUtf8(path.native());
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
    if (!(std::ofstream(path, std::ios::binary) << text << std::flush)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
