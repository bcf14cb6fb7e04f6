// Paths cross the interfaces as wide text and reach the system as UTF-8. One that is too long, or that has no UTF-8
// form, is refused, never cut or patched: such a path could name another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The most that a component keeps of a host's path, unless it says otherwise.
inline constexpr size_t kMaxPathCharacters = 1023;
inline constexpr size_t kMaxPathBytes = 2047;

/// A copy of a host's path. Nothing if it is null or longer than `maxCharacters`.
std::optional<std::wstring> AcceptPath(const wchar_t* path, size_t maxCharacters = kMaxPathCharacters);

/// The path for a file or loader call. Nothing if it needs more than kMaxPathBytes, or has a character without a UTF-8
/// form (a surrogate, or a value beyond U+10FFFF).
std::optional<std::string> NativePath(std::wstring_view path);
