#include <cstdio>

#include "Examples/Host/Host.h"

// A path converts between UTF-8 and UTF-32 whatever the locale is, and wchar_t holds UTF-32 here.

std::wstring Wide(const std::filesystem::path& file) {
    try {
        const std::u32string text = file.u32string();
        return {text.begin(), text.end()};
    } catch (const std::filesystem::filesystem_error&) {
        throw Failure("that file name is not UTF-8; choose another");
    }
}

std::string Utf8(const wchar_t* text) {
    const std::wstring_view wide(text);
    return std::filesystem::path(std::u32string(wide.begin(), wide.end())).string();
}

std::string SizeText(const std::filesystem::path& file) {
    const auto bytes = static_cast<double>(file_size(file));
    std::array<char, 32> text{};
    snprintf(text.data(), text.size(), bytes < 1e6 ? "%.0f kB" : "%.1f MB", bytes / (bytes < 1e6 ? 1e3 : 1e6));
    return text.data();
}
