#include "Common/Text/Utf8.h"

#include <bit>
#include <span>
#include <vector>

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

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

/// The sequence at the front of some UTF-8.
struct Sequence {
    enum Kind : uint8_t {
        kCharacter,  ///< A Unicode scalar value.
        kSurrogate,  ///< Well formed, but an encoded surrogate, which no text holds.
        kIllegal,
        kCutShort,  ///< Its lead byte promises more bytes than there are.
    };
    Kind kind;
    size_t length;
    uint32_t character;  ///< U+FFFD unless it is a character.
};

/// The one walk over UTF-8 that every decoding takes.
Sequence NextSequence(std::span<const uint8_t> bytes) {
    const size_t length = TrailingBytes(bytes[0]) + 1;
    if (length > bytes.size()) return {Sequence::kCutShort, length, kReplacementCharacter};
    if (!IsLegal(bytes.first(length))) return {Sequence::kIllegal, length, kReplacementCharacter};
    const uint32_t character = Decode(bytes.first(length));
    if (!IsScalarValue(character)) return {Sequence::kSurrogate, length, kReplacementCharacter};
    return {Sequence::kCharacter, length, character};
}

std::span<const uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

/// Each character of `text`, or U+FFFD for each byte of an illegal sequence and for each encoded surrogate. False from
/// `take` ends the walk.
template <class Take>
void ForEachCharacter(std::string_view text, Take take) {
    for (auto rest = BytesOf(text); !rest.empty();) {
        const Sequence next = NextSequence(rest);
        const bool isWhole = next.kind == Sequence::kCharacter || next.kind == Sequence::kSurrogate;
        if (!take(next.character, next.kind == Sequence::kCharacter)) return;
        rest = rest.subspan(isWhole ? next.length : 1);
    }
}

uint32_t ValueOf(wchar_t wide) {
    return static_cast<uint32_t>(static_cast<char32_t>(wide));
}

/// The UTF-8 of `text` up to the character that would pass `maxBytes`. Each character that is no scalar value goes
/// through `unencodable`, which gives the character written in its place, or nothing to refuse the whole text.
template <class Unencodable>
std::optional<std::string> Encode(std::wstring_view text, size_t maxBytes, Unencodable unencodable) {
    constexpr uint8_t kLeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0};
    std::string bytes;
    for (const wchar_t wide : text) {
        const std::optional<uint32_t> character = IsScalarValue(ValueOf(wide)) ? ValueOf(wide) : unencodable();
        if (!character) return std::nullopt;
        const size_t trailing = *character < 0x80 ? 0 : *character < 0x800 ? 1 : *character < 0x10000 ? 2 : 3;
        if (bytes.size() + trailing >= maxBytes) break;

        bytes += static_cast<char>(kLeadMarks[trailing] | *character >> (6 * trailing));
        for (size_t i = trailing; i-- > 0;) bytes += static_cast<char>(0x80 | (*character >> (6 * i) & 0x3F));
    }
    return bytes;
}

}  // namespace

ConversionResult ConvertUTF8toUTF32(const uint8_t* source, const uint8_t* sourceEnd, uint32_t* target,
                                    const uint32_t* targetEnd, ConversionFlags flags) {
    for (std::span<const uint8_t> rest(source, sourceEnd); !rest.empty();) {
        const Sequence next = NextSequence(rest);
        if (next.kind == Sequence::kCutShort) return sourceExhausted;
        if (next.kind == Sequence::kIllegal) return sourceIllegal;
        if (target >= targetEnd) return targetExhausted;
        if (next.kind == Sequence::kSurrogate && flags == strictConversion) return sourceIllegal;
        *target++ = next.character;
        rest = rest.subspan(next.length);
    }
    return conversionOK;
}

std::wstring FromUtf8(std::string_view text) {
    std::vector<uint32_t> characters(text.size());
    const auto bytes = BytesOf(text);
    ConvertUTF8toUTF32(bytes.data(), bytes.data() + bytes.size(), characters.data(),
                       characters.data() + characters.size(), lenientConversion);
    return {characters.begin(), std::find(characters.begin(), characters.end(), 0U)};
}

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

std::string ToUtf8(std::wstring_view text, size_t maxBytes) {
    return *Encode(text, maxBytes, [] { return std::optional(kReplacementCharacter); });
}

std::optional<std::string> ToUtf8Exactly(std::wstring_view text) {
    return Encode(text, std::string::npos, [] { return std::optional<uint32_t>(); });
}

std::wstring WithScalarValues(std::wstring text) {
    for (wchar_t& c : text) {
        if (!IsScalarValue(ValueOf(c))) c = static_cast<wchar_t>(kReplacementCharacter);
    }
    return text;
}

std::wstring FourCCText(uint32_t fourcc) {
    std::wstring text;
    for (; fourcc != 0; fourcc >>= 8) text += static_cast<wchar_t>(fourcc & 0xFF);
    return text;
}
