// Paths cross the interfaces as wide text and reach the system as UTF-8. One that is too long, or that has no UTF-8
// form, is refused, never cut or patched: such a path could name another file. A host's path is refused where the host
// gives it, so that what a component takes it can also open, and so can the files that it names beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The most characters of a host's path, whatever it is for.
inline constexpr size_t kMaxPathCharacters = 1023;
/// The most bytes of a path for a file or loader call.
inline constexpr size_t kMaxPathBytes = 2047;
/// The most that the library adds to a host's path to name a file of its own beside it, as in "a.mov.midx.new" or in a
/// replacement's "a.png.4194304-4294967295.part".
inline constexpr size_t kMaxSuffixBytes = 32;

/// A copy of a host's path. Nothing if it is null, longer than kMaxPathCharacters, has a character without a UTF-8
/// form, or leaves no room for kMaxSuffixBytes within kMaxPathBytes.
std::optional<std::wstring> AcceptPath(const wchar_t* path);

/// The path for a file or loader call. Nothing if it needs more than kMaxPathBytes, holds a zero, or has a character
/// without a UTF-8 form (a surrogate, or a value beyond U+10FFFF).
std::optional<std::string> NativePath(std::wstring_view path);
