#include "Common/Text/Utf8.h"

#include <bit>
#include <span>
#include <vector>

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kEndOfUnicode = 0x110000;

size_t TrailingBytes(uint8_t lead) {
    return static_cast<size_t>(std::clamp(std::countl_one(lead) - 1, 0, 5));
}

bool IsLegal(std::span<const uint8_t> sequence) {
    const uint8_t lead = sequence[0];
    if (lead < 0x80) return true;
    if (lead < 0xC2 || lead > 0xF4) return false;
    if (!std::all_of(sequence.begin() + 1, sequence.end(), [](uint8_t byte) { return (byte & 0xC0) == 0x80; })) {
        return false;
    }
    // The second byte tells overlong forms and values beyond Unicode from the rest.
    const uint8_t second = sequence[1];
    return !(lead == 0xE0 && second < 0xA0) && !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second > 0x8F);
}

uint32_t Decode(std::span<const uint8_t> sequence) {
    uint32_t character = sequence.size() == 1 ? sequence[0] : sequence[0] & (0x7FU >> sequence.size());
    for (const uint8_t byte : sequence.subspan(1)) character = character << 6 | (byte & 0x3F);
    return character;
}

}  // namespace

ConversionResult ConvertUTF8toUTF32(const uint8_t* source, const uint8_t* sourceEnd, uint32_t* target,
                                    const uint32_t* targetEnd, ConversionFlags flags) {
    while (source < sourceEnd) {
        const size_t length = TrailingBytes(*source) + 1;
        if (length > static_cast<size_t>(sourceEnd - source)) return sourceExhausted;
        if (!IsLegal({source, length})) return sourceIllegal;
        if (target >= targetEnd) return targetExhausted;

        const uint32_t character = Decode({source, length});
        const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
        if (surrogate && flags == strictConversion) return sourceIllegal;
        *target++ = surrogate ? kReplacementCharacter : character;
        source += length;
    }
    return conversionOK;
}

std::wstring FromUtf8(std::string_view text) {
    std::vector<uint32_t> characters(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    ConvertUTF8toUTF32(bytes, bytes + text.size(), characters.data(), characters.data() + characters.size(),
                       lenientConversion);
    return {characters.begin(), std::find(characters.begin(), characters.end(), 0U)};
}

namespace {

/// Each character of `text`, or U+FFFD for each byte of an illegal sequence and each encoded surrogate. False from
/// `take` ends the walk.
template <class Take>
void ForEachCharacter(std::string_view text, Take take) {
    const auto* source = reinterpret_cast<const uint8_t*>(text.data());
    const auto* const end = source + text.size();
    while (source < end) {
        const size_t length = TrailingBytes(*source) + 1;
        const bool whole = length <= static_cast<size_t>(end - source) && IsLegal({source, length});
        const uint32_t character = whole ? Decode({source, length}) : kReplacementCharacter;
        const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
        if (!take(surrogate ? kReplacementCharacter : character, whole && !surrogate)) return;
        source += whole ? length : 1;
    }
}

}  // namespace

std::wstring FromUtf8Replacing(std::string_view text) {
    std::wstring wide;
    ForEachCharacter(text, [&](uint32_t character, bool) {
        wide += static_cast<wchar_t>(character);
        return true;
    });
    return wide;
}

std::optional<std::wstring> FromUtf8Exactly(std::string_view text) {
    std::wstring wide;
    bool exact = true;
    ForEachCharacter(text, [&](uint32_t character, bool legal) {
        exact = legal && character != 0;
        if (exact) wide += static_cast<wchar_t>(character);
        return exact;
    });
    return exact ? std::optional(wide) : std::nullopt;
}

std::optional<std::string> ToUtf8Exactly(std::wstring_view text) {
    const bool encodable = std::all_of(text.begin(), text.end(), [](wchar_t wide) {
        const auto value = static_cast<uint32_t>(static_cast<char32_t>(wide));
        return value < kEndOfUnicode && !(value >= 0xD800 && value <= 0xDFFF);
    });
    if (!encodable) return std::nullopt;
    return ToUtf8(text);
}

std::string ToUtf8(std::wstring_view text, size_t maxBytes) {
    constexpr uint8_t kLeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0};
    std::string bytes;
    for (const wchar_t wide : text) {
        const auto value = static_cast<uint32_t>(static_cast<char32_t>(wide));
        const uint32_t character = value < kEndOfUnicode ? value : kReplacementCharacter;
        const size_t trailing = character < 0x80 ? 0 : character < 0x800 ? 1 : character < 0x10000 ? 2 : 3;
        if (bytes.size() + trailing >= maxBytes) break;

        bytes += static_cast<char>(kLeadMarks[trailing] | character >> (6 * trailing));
        for (size_t i = trailing; i-- > 0;) bytes += static_cast<char>(0x80 | (character >> (6 * i) & 0x3F));
    }
    return bytes;
}

std::wstring FourCCText(uint32_t fourcc) {
    std::wstring text;
    for (; fourcc != 0; fourcc >>= 8) text += static_cast<wchar_t>(fourcc & 0xFF);
    return text;
}
