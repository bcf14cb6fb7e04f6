// The log reads its setting once in a process, so the tests run this program.

#include <thread>
#include <vector>

#include "Interface/Companions.h"

int main() {
    ZRLogEx(L"Error: %ls %d\r\n", L"Gr\u00FC\u00DFe\n\U0001F3AC", -7);
    ZRLogEx(L"Warn: Init hwaccel encoder Failed");
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int line = 0; line < 50; ++line) ZRLogEx(L"Info: %ls 0x%08x", L"error.mov", line);
        });
    }
}
