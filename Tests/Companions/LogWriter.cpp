// The log reads its setting once in a process, so the tests run this program.

#include <thread>
#include <vector>

#include "Interface/Companions.h"

int main() {
    // A narrow text beyond ASCII, in the "C" locale that a host has unless it chooses another
    ZRLogEx(L"Error: %ls %d %s %.1f\r\n", L"Gr\u00FC\u00DFe\n\U0001F3AC", -7, "\xC3\xA4.mov", 0.5);
    ZRLogEx(L"Warn: Init hwaccel encoder Failed");
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int line = 0; line < 50; ++line) ZRLogEx(L"Info: %ls 0x%08x", L"error.mov", line);
        });
    }
}
