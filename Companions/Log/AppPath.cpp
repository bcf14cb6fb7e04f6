#include <dlfcn.h>

#include <filesystem>

#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"

namespace {

std::wstring FindOwnFolder() {
    Dl_info library{};
    if (!dladdr(reinterpret_cast<void*>(&FindOwnFolder), &library)) return {};
    std::error_code error;
    const auto folder = std::filesystem::absolute(library.dli_fname, error).parent_path();
    return FromUtf8(std::filesystem::canonical(folder, error).native());
}

// Found while loading: the loader's name for this library may be relative to a folder that the host then leaves.
const std::wstring g_appFolder = FindOwnFolder();

}  // namespace

void GetAppPath(wchar_t* buffer, int capacity) {
    if (!buffer || capacity < 1) return;
    const bool fits = g_appFolder.size() < static_cast<size_t>(capacity);
    buffer[fits ? g_appFolder.copy(buffer, g_appFolder.size()) : 0] = L'\0';
}

void GetAppResourcePath(wchar_t* buffer, int capacity) {
    GetAppPath(buffer, capacity);
}
