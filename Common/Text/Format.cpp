#include "Common/Text/Format.h"

#include <cstdint>
#include <cwchar>
#include <string_view>
#include <vector>

#include "Common/Text/CLocale.h"
#include "Common/Text/Utf8.h"

namespace {

constexpr std::wstring_view kFlags = L"-+ #0'";
constexpr std::wstring_view kLengths = L"hljztLq";

/// One conversion of a format: everything from its "%" to its letter.
struct Conversion {
    std::wstring spec;
    std::wstring length;
    wchar_t letter = 0;
};

/// Reads the conversion at `at`, just after its "%", and the numbers that its "*" take. Nothing if it is cut short.
std::optional<Conversion> ReadConversion(std::wstring_view format, size_t& at, va_list& arguments) {
    Conversion conversion{L"%"};
    const auto takeWhile = [&](auto belongs) {
        while (at < format.size() && belongs(format[at])) conversion.spec += format[at++];
    };
    const auto takeNumber = [&] {
        if (at < format.size() && format[at] == L'*') {
            conversion.spec += std::to_wstring(va_arg(arguments, int));
            ++at;
        } else {
            takeWhile([](wchar_t c) { return c >= L'0' && c <= L'9'; });
        }
    };
    takeWhile([](wchar_t c) { return kFlags.find(c) != std::wstring_view::npos; });
    takeNumber();
    if (at < format.size() && format[at] == L'.') {
        conversion.spec += format[at++];
        takeNumber();
    }
    while (at < format.size() && kLengths.find(format[at]) != std::wstring_view::npos)
        conversion.length += format[at++];
    if (at == format.size()) return std::nullopt;
    conversion.letter = format[at++];
    return conversion;
}

template <class Value>
std::wstring Formatted(const std::wstring& spec, Value value) {
    std::vector<wchar_t> text(64);
    for (;;) {
        const int written = swprintf(text.data(), text.size(), spec.c_str(), value);
        if (written >= 0) return {text.data(), static_cast<size_t>(written)};
        // A full buffer and a failed conversion look alike, so the buffer grows to a bound.
        if (text.size() >= (1U << 16)) return {};
        text.resize(text.size() * 4);
    }
}

/// What the line can hold of the text, which is all that it needs: a longer one would not fit the buffer.
std::wstring Text(const Conversion& conversion, va_list& arguments, size_t maxCharacters) {
    const std::wstring spec = conversion.spec + L"ls";
    std::wstring text;
    if (conversion.length.empty()) {
        const char* narrow = va_arg(arguments, const char*);
        text = narrow ? FromUtf8Replacing(narrow) : L"(null)";
    } else {
        const wchar_t* wide = va_arg(arguments, const wchar_t*);
        text = wide ? WithScalarValues(wide) : L"(null)";
    }
    if (text.size() > maxCharacters) text.resize(maxCharacters);
    return Formatted(spec, text.c_str());
}

std::wstring Signed(const Conversion& c, va_list& arguments) {
    const std::wstring spec = c.spec + c.length + c.letter;
    if (c.length == L"ll" || c.length == L"q") return Formatted(spec, va_arg(arguments, long long));
    if (c.length == L"l") return Formatted(spec, va_arg(arguments, long));
    if (c.length == L"j") return Formatted(spec, va_arg(arguments, intmax_t));
    if (c.length == L"z" || c.length == L"t") return Formatted(spec, va_arg(arguments, ptrdiff_t));
    return Formatted(spec, va_arg(arguments, int));
}

std::wstring Unsigned(const Conversion& c, va_list& arguments) {
    const std::wstring spec = c.spec + c.length + c.letter;
    if (c.length == L"ll" || c.length == L"q") return Formatted(spec, va_arg(arguments, unsigned long long));
    if (c.length == L"l") return Formatted(spec, va_arg(arguments, unsigned long));
    if (c.length == L"j") return Formatted(spec, va_arg(arguments, uintmax_t));
    if (c.length == L"z" || c.length == L"t") return Formatted(spec, va_arg(arguments, size_t));
    return Formatted(spec, va_arg(arguments, unsigned));
}

/// Nothing for a conversion that is not known, after which no argument can be told from the next.
std::optional<std::wstring> Convert(const Conversion& c, va_list& arguments, size_t maxCharacters) {
    switch (c.letter) {
        case L'%': return L"%";
        case L'd':
        case L'i': return Signed(c, arguments);
        case L'o':
        case L'u':
        case L'x':
        case L'X': return Unsigned(c, arguments);
        case L'c': return Formatted(c.spec + L"lc", static_cast<wint_t>(va_arg(arguments, wint_t)));
        case L's': return Text(c, arguments, maxCharacters);
        case L'p': return Formatted(c.spec + L"p", va_arg(arguments, void*));
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (c.length == L"L") return Formatted(c.spec + L"L" + c.letter, va_arg(arguments, long double));
            return Formatted(c.spec + c.letter, va_arg(arguments, double));
        case L'n': va_arg(arguments, void*); return L"";
        default: return std::nullopt;
    }
}

}  // namespace

std::wstring FormatText(const wchar_t* format, va_list arguments, size_t maxCharacters) {
    if (!format) return {};
    const CLocaleScope numbers;
    va_list copy;
    va_copy(copy, arguments);
    const std::wstring_view text = format;
    std::wstring line;
    for (size_t at = 0; at < text.size() && line.size() < maxCharacters;) {
        const size_t percent = std::min(text.find(L'%', at), text.size());
        line.append(text.substr(at, percent - at));
        at = percent + 1;
        if (percent == text.size()) break;
        const auto conversion = ReadConversion(text, at, copy);
        const auto converted = conversion ? Convert(*conversion, copy, maxCharacters) : std::nullopt;
        if (!converted) {
            line.append(text.substr(percent));
            break;
        }
        line += *converted;
    }
    va_end(copy);
    if (line.size() > maxCharacters) line.resize(maxCharacters);
    return line;
}
