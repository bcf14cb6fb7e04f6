#include "Common/Text/Paths.h"

#include "Common/Text/Utf8.h"

std::optional<std::wstring> AcceptPath(const wchar_t* path) {
    if (!path || wcsnlen(path, kMaxPathCharacters + 1) > kMaxPathCharacters) return std::nullopt;
    const auto bytes = ToUtf8Exactly(path);
    if (!bytes || bytes->size() + kMaxSuffixBytes > kMaxPathBytes) return std::nullopt;
    return path;
}

std::optional<std::string> NativePath(std::wstring_view path) {
    if (path.find(L'\0') != std::wstring_view::npos) return std::nullopt;  // The system would read up to it.
    auto bytes = ToUtf8Exactly(path);
    if (!bytes || bytes->size() > kMaxPathBytes) return std::nullopt;
    return bytes;
}
