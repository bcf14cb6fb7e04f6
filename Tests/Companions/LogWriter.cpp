// The log reads its setting once in a process, so the tests run this program.

#include <string>
#include <thread>
#include <vector>

#include "Interface/Companions.h"

int main() {
    // A narrow text beyond ASCII, in the "C" locale that a host has unless it chooses another
    ZRLogEx(L"Error: %ls %d %s %.1f\r\n", L"Gr\u00FC\u00DFe\n\U0001F3AC", -7, "\xC3\xA4.mov", 0.5);
    ZRLogEx(L"Warn: Init hwaccel encoder Failed");
    // The level in an argument, and a narrow text that is not UTF-8 before the rest of the line
    ZRLogEx(L"%ls", L"[Color-Converter] Error: the picture is not of its format");
    const std::wstring lone = std::wstring(L"lone ") + wchar_t{0xD800};
    ZRLogEx(L"Error: %s and %.3s %ls %d",
            "bad\xFF"
            "byte",
            "\xE2\x82\xAC"
            "cut",
            lone.c_str(), 7);
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int line = 0; line < 50; ++line) ZRLogEx(L"Info: %ls 0x%08x", L"error.mov", line);
        });
    }
}
