// Writes what GetAppPath answers in the logging library at the path given, which has been copied where the test chose.

#include <dlfcn.h>

#include <cstdio>

#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* const library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto getAppPath = library ? reinterpret_cast<decltype(GetAppPath)*>(dlsym(library, "GetAppPath")) : nullptr;
    if (!getAppPath) return 3;
    wchar_t folder[1024] = {};
    getAppPath(folder, 1024);
    std::fputs(ToUtf8(folder).c_str(), stdout);
    return 0;
}
