// Wide text (32 bits a character) to UTF-8 and back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

/// Whether a character is one that UTF-8 can hold: below U+110000, and no surrogate (half of a pair in UTF-16). Every
/// conversion here holds to it.
constexpr bool IsScalarValue(uint32_t character) {
    constexpr uint32_t kFirstSurrogate = 0xD800;
    constexpr uint32_t kLastSurrogate = 0xDFFF;
    constexpr uint32_t kEndOfUnicode = 0x110000;
    return character < kEndOfUnicode && (character < kFirstSurrogate || character > kLastSurrogate);
}

enum ConversionResult : int32_t { conversionOK = 0, sourceExhausted = 1, targetExhausted = 2, sourceIllegal = 3 };

/// Whether an encoded surrogate ends the conversion or becomes U+FFFD.
enum ConversionFlags : int32_t { strictConversion = 0, lenientConversion = 1 };

/// Decodes until the source ends, the target is full or a sequence is illegal. Nothing else of the target is written.
ConversionResult ConvertUTF8toUTF32(const uint8_t* source, const uint8_t* sourceEnd, uint32_t* target,
                                    const uint32_t* targetEnd, ConversionFlags flags);

/// The text up to its first zero or illegal sequence.
std::wstring FromUtf8(std::string_view text);
/// The whole text, each byte of an illegal sequence as U+FFFD. For the log, where the rest still says something.
std::wstring FromUtf8Replacing(std::string_view text);
/// The whole text, or nothing if any of it is not UTF-8 (an encoded surrogate included). For names that must
/// round-trip, such as those of files.
std::optional<std::wstring> FromUtf8Exactly(std::string_view text);

/// Stops before the character that would pass `maxBytes`. A character that is no scalar value becomes U+FFFD.
std::string ToUtf8(std::wstring_view text, size_t maxBytes = std::string::npos);
/// The whole text, or nothing if any character has no UTF-8 form: a surrogate, or a value beyond U+10FFFF. Two such
/// texts would otherwise meet in one U+FFFD.
std::optional<std::string> ToUtf8Exactly(std::wstring_view text);

/// The text with each character that is no scalar value as U+FFFD.
std::wstring WithScalarValues(std::wstring text);

/// The four characters of a FourCC, for the log.
std::wstring FourCCText(uint32_t fourcc);

/// What a "%08x" in the log shows of an address.
inline unsigned LowWord(const void* address) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(address));
}

/// The text in a fixed field of a record, which its writer may have left without a terminator.
template <size_t N>
std::wstring_view FieldText(const wchar_t (&field)[N]) {
    return {field, wcsnlen(field, N)};
}

/// Fills a fixed field of a record, cutting the text so that its terminator fits.
template <size_t N>
void SetFieldText(wchar_t (&field)[N], std::wstring_view text) {
    std::fill(field + text.copy(field, N - 1), field + N, L'\0');
}
