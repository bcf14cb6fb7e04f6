#include <gtest/gtest.h>

#include "Common/Text/Format.h"
#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"
#include "Tests/Support/Locale.h"

namespace {

std::wstring Format(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = FormatText(format, arguments, 100);
    va_end(arguments);
    return text;
}

TEST(Format, WritesNumbersWithADecimalPointInAnyLocale) {
    const DecimalCommaLocale host;
    EXPECT_EQ(Format(L"ScaleFactor:%f, %.1f %ls %s", 0.5, -1234.25, L"\u00E4", "\u00C4"),
              L"ScaleFactor:0.500000, -1234.2 \u00E4 \u00C4");
    char hosts[16];
    snprintf(hosts, sizeof hosts, "%.1f", 0.5);
    EXPECT_STREQ(hosts, "0,5") << "the host keeps its own";
}

TEST(Utf8, DecodingStopsAtWhatIsNotUtf8) {
    const struct {
        std::string_view bytes;
        ConversionFlags flags;
        ConversionResult result;
        std::array<uint32_t, 4> characters;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC", strictConversion, conversionOK, {'a', 0xE9, 0x20AC, 0x1F3AC}},
        {"a\xED\xA0\x80", lenientConversion, conversionOK, {'a', 0xFFFD}},
        {"a\xED\xA0\x80", strictConversion, sourceIllegal, {'a'}},
        {"a\xC0\xAF", lenientConversion, sourceIllegal, {'a'}},
        {"a\xE0\x9F\xBF", lenientConversion, sourceIllegal, {'a'}},
        {"a\xF0\x8F\xBF\xBF", lenientConversion, sourceIllegal, {'a'}},
        {"a\xF4\x90\x80\x80", lenientConversion, sourceIllegal, {'a'}},
        {"a\x80", lenientConversion, sourceIllegal, {'a'}},
        {"a\xE2\x82z", lenientConversion, sourceIllegal, {'a'}},
        {"a\xE2\x82", lenientConversion, sourceExhausted, {'a'}},
        {"a\xFFzzzz", lenientConversion, sourceExhausted, {'a'}},
        {"abcde", lenientConversion, targetExhausted, {'a', 'b', 'c', 'd'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const std::vector<uint8_t> source(c.bytes.begin(), c.bytes.end());
        std::array<uint32_t, 4> target{};
        EXPECT_EQ(
            ConvertUTF8toUTF32(source.data(), source.data() + source.size(), target.begin(), target.end(), c.flags),
            c.result);
        EXPECT_EQ(target, c.characters);
    }
}

TEST(Utf8, EncodingKeepsCharactersWhole) {
    const std::wstring text = L"a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(ToUtf8(text), "a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF");
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(std::wstring{0x110000, -1}), "\uFFFD\uFFFD");
    EXPECT_EQ(ToUtf8(std::wstring(700, L'\u20AC'), kMaxPathBytes).size(), 682U * 3);
    EXPECT_EQ(ToUtf8(L"abc", 2), "ab");
}

TEST(Utf8, ExactConversionsRoundTripOrRefuse) {
    const std::wstring text = L"a\u00E9\U0001F3AC";
    EXPECT_EQ(ToUtf8Exactly(text), ToUtf8(text));
    EXPECT_EQ(FromUtf8Exactly(ToUtf8(text)), text);
    for (const std::wstring& unencodable : {std::wstring{L'a', 0xD800}, std::wstring{0xDFFF}, std::wstring{0x110000}}) {
        EXPECT_FALSE(ToUtf8Exactly(unencodable));
        EXPECT_FALSE(NativePath(unencodable)) << "two such paths would name one file";
    }
    for (const std::string_view undecodable :
         std::initializer_list<std::string_view>{"ab\xFF"
                                                 "cd",
                                                 "a\xED\xA0\x80", "a\xC3", std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(FromUtf8Exactly(undecodable));
    }
    EXPECT_EQ(FromUtf8Replacing("a\xFF\xC3\xA9\xE2\x82z\xED\xA0\x80"), L"a\uFFFD\u00E9\uFFFD\uFFFDz\uFFFD");
}

TEST(Paths, OneThatWouldBeCutIsRefused) {
    const std::wstring longest = std::wstring(682, L'\u20AC') + L'a';
    EXPECT_EQ(NativePath(longest).value_or("").size(), kMaxPathBytes);
    EXPECT_FALSE(NativePath(longest + L'b'));

    EXPECT_TRUE(AcceptPath(std::wstring(kMaxPathCharacters, L'a').c_str()));
    EXPECT_FALSE(AcceptPath(std::wstring(kMaxPathCharacters + 1, L'a').c_str()));
    EXPECT_FALSE(AcceptPath(nullptr));
}

}  // namespace
