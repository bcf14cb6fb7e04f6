/*
 * Holds text formatting, UTF-8 conversion and path checks to the exact values at which their
 * results change. Format turns variable arguments into the va_list that FormatText takes, and the
 * other tests call the conversions directly. Three kinds of conversion are set side by side: those
 * that put U+FFFD for what they cannot hold, the exact ones that return nothing instead, and a
 * low-level decoder that reports why it stopped. NativePath is held to the exact rule, so a name
 * is refused rather than altered or shortened.
 */
#include <gtest/gtest.h>

#include "Common/Text/Format.h"
#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"
#include "Tests/Support/Files.h"
#include "Tests/Support/Locale.h"

namespace {

/// As long as a line of the log.
constexpr size_t kLine = 4096;

// The limit kLine counts wide characters. As with printf, each argument must have the type that
// its specifier names, since a variadic call checks nothing.
std::wstring Format(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = FormatText(format, arguments, kLine);
    va_end(arguments);
    return text;
}

TEST(Format, WritesNumbersWithADecimalPointInAnyLocale) {
    const DecimalCommaLocale host;
    // -1234.25 is exact in binary, so one decimal is a true tie, and it goes to the even digit:
    // -1234.2, not -1234.3.
    EXPECT_EQ(Format(L"ScaleFactor:%f, %.1f %ls %s", 0.5, -1234.25, L"\u00E4", "\u00C4"),
              L"ScaleFactor:0.500000, -1234.2 \u00E4 \u00C4");
    // The comma proves both that the locale was in force during the call above and that formatting
    // did not switch it for the rest of the process.
    char hosts[16];
    snprintf(hosts, sizeof hosts, "%.1f", 0.5);
    EXPECT_STREQ(hosts, "0,5") << "the host keeps its own";
}

TEST(Utf8, DecodingStopsAtWhatIsNotUtf8) {
    // The flags matter only for an encoded surrogate: lenient decoding turns ED A0 80 into one
    // U+FFFD, strict decoding stops there. Overlong forms, values above U+10FFFF and stray bytes
    // stop both. 0xFF begins no character, yet with just four bytes after it the decoder reports a
    // source that ended too early.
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
        // Starts as zeros, as do the unnamed elements of c.characters, so comparing whole arrays
        // also shows that nothing was written beyond the stop. Its four places are what makes
        // "abcde" run out of target.
        std::array<uint32_t, 4> target{};
        EXPECT_EQ(
            ConvertUTF8toUTF32(source.data(), source.data() + source.size(), target.begin(), target.end(), c.flags),
            c.result);
        EXPECT_EQ(target, c.characters);
    }
}

TEST(Utf8, EncodingKeepsCharactersWhole) {
    // The neighbours on both sides of each change in length, from one byte to four, and the last
    // character there is.
    const std::wstring text = L"a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(ToUtf8(text), "a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF");
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(std::wstring{0x110000, -1}), "\uFFFD\uFFFD");
    // The euro sign takes 3 bytes. 682 of them make 2046 and one more would make 2049, past the
    // limit, so the text ends before that character and not inside it.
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
    // A bad byte costs one U+FFFD each, so the unfinished E2 82 gives two and the z after it
    // survives. An encoded surrogate gives one for all its three bytes.
    EXPECT_EQ(FromUtf8Replacing("a\xFF\xC3\xA9\xE2\x82z\xED\xA0\x80"), L"a\uFFFD\u00E9\uFFFD\uFFFDz\uFFFD");
}

// Wide text holds each character whole, so a surrogate in it is no half of a pair but a value that UTF-8 cannot hold.
TEST(Utf8, ASurrogateHasNoUtf8FormInAnyConversion) {
    const struct {
        std::wstring wide;
        std::string_view utf8;  ///< What the text was made of, in UTF-8 that encodes surrogates.
        std::wstring replaced;
    } cases[] = {
        {{L'a', 0xD800, L'b'},
         "a\xED\xA0\x80"
         "b",
         L"a\uFFFDb"},
        {{0xDFFF}, "\xED\xBF\xBF", L"\uFFFD"},
        {{0xD83C, 0xDFAC}, "\xED\xA0\xBC\xED\xBE\xAC", L"\uFFFD\uFFFD"},  // a pair, still not U+1F3AC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(ToUtf8(c.wide), ToUtf8(c.replaced));
        // U+FFFD itself takes 3 bytes, so four hold "a" and one replacement, but not the second
        // replacement of the pair.
        EXPECT_EQ(ToUtf8(c.wide, 4), ToUtf8(c.replaced, 4));
        EXPECT_FALSE(ToUtf8Exactly(c.wide));
        EXPECT_FALSE(NativePath(c.wide));
        EXPECT_EQ(Format(L"%ls", c.wide.c_str()), c.replaced);

        EXPECT_EQ(FromUtf8(c.utf8), c.replaced);
        EXPECT_EQ(FromUtf8Replacing(c.utf8), c.replaced);
        EXPECT_FALSE(FromUtf8Exactly(c.utf8));
        EXPECT_EQ(Format(L"%s", std::string(c.utf8).c_str()), c.replaced);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.utf8.data());
        std::vector<uint32_t> target(c.utf8.size());
        EXPECT_EQ(ConvertUTF8toUTF32(bytes, bytes + c.utf8.size(), target.data(), target.data() + target.size(),
                                     strictConversion),
                  sourceIllegal);
    }
}

TEST(Format, ATextLongerThanTheLineIsCutWithIt) {
    const std::wstring wide(100'000, L'w');
    const std::string narrow(100'000, 'n');
    EXPECT_EQ(Format(L"File:%ls", wide.c_str()), L"File:" + wide.substr(0, kLine - 5));
    EXPECT_EQ(Format(L"%s!", narrow.c_str()), std::wstring(kLine, L'n'));
    EXPECT_EQ(Format(L"%.3ls|%-4s|%3ls", L"abcdef", "ab", L"\u00FC"), L"abc|ab  |  \u00FC");
}

TEST(Paths, OneThatWouldBeCutIsRefused) {
    // 682 * 3 + 1 = 2047 bytes, exactly kMaxPathBytes, so a single further letter is refused.
    const std::wstring longest = std::wstring(682, L'\u20AC') + L'a';
    EXPECT_EQ(NativePath(longest).value_or("").size(), kMaxPathBytes);
    EXPECT_FALSE(NativePath(longest + L'b'));
    EXPECT_FALSE(NativePath(std::wstring(L"a.mov\0.exf", 10))) << "the system would stop at the zero";

    const TempFolder folder;
    for (const HostPath& c : PathsAtTheLimits(folder.Path(), ".mov")) {
        EXPECT_EQ(AcceptPath(c.path.c_str()).has_value(), c.isTaken) << c.what;
        if (c.isTaken) {
            EXPECT_TRUE(NativePath(c.path + std::wstring(kMaxSuffixBytes, L'x'))) << "with room for a name beside it";
        }
    }
    EXPECT_FALSE(AcceptPath(nullptr));
}

}  // namespace
