#include "Common/Text/Paths.h"

#include "Common/Text/Utf8.h"

std::optional<std::wstring> AcceptPath(const wchar_t* path, size_t maxCharacters) {
    if (!path || wcsnlen(path, maxCharacters + 1) > maxCharacters) return std::nullopt;
    return path;
}

std::optional<std::string> NativePath(std::wstring_view path) {
    auto bytes = ToUtf8Exactly(path);
    if (!bytes || bytes->size() > kMaxPathBytes) return std::nullopt;
    return bytes;
}
