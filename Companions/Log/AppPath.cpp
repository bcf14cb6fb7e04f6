#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"

namespace {

/// Its name as the system has it. Empty if it cannot be found.
std::string FindOwnFolder() {
    Dl_info library{};
    if (!dladdr(reinterpret_cast<void*>(&FindOwnFolder), &library)) return {};
    std::error_code error;
    const auto folder = std::filesystem::absolute(library.dli_fname, error).parent_path();
    return std::filesystem::canonical(folder, error).native();
}

// Found while loading: the loader's name for this library may be relative to a folder that the host then leaves.
const std::string g_appFolderName = FindOwnFolder();
// A name that does not round-trip is no name at all: any other would lead the libraries to be loaded from elsewhere.
const std::wstring g_appFolder = FromUtf8Exactly(g_appFolderName).value_or(L"");

}  // namespace

void GetAppPath(wchar_t* buffer, int capacity) {
    if (!buffer || capacity < 1) return;
    if (g_appFolder.empty() && !g_appFolderName.empty()) {
        ZRLogEx(L"Error: GetAppPath the name of the application folder is not UTF-8: %s", g_appFolderName.c_str());
    }
    const bool fits = g_appFolder.size() < static_cast<size_t>(capacity);
    buffer[fits ? g_appFolder.copy(buffer, g_appFolder.size()) : 0] = L'\0';
}

void GetAppResourcePath(wchar_t* buffer, int capacity) {
    GetAppPath(buffer, capacity);
}
