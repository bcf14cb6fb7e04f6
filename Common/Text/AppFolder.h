// The application folder, and the libraries in it that are opened by name.
#pragma once

#include <dlfcn.h>

#include <array>

#include "Common/Text/Paths.h"
#include "Interface/Companions.h"

/// The path of `name` in the folder that `getFolder` gives. Empty if that folder is unknown or too long.
inline std::wstring AppFile(std::wstring_view name, void (*getFolder)(wchar_t*, int) = GetAppPath) {
    std::array<wchar_t, kMaxPathCharacters + 1> folder{};
    getFolder(folder.data(), folder.size());
    if (folder[0] == L'\0') return {};
    return std::wstring(folder.data()).append(L"/").append(name);
}

/// A library in the application folder. It stays loaded, and its functions valid, when this handle goes.
class AppLibrary {
public:
    explicit AppLibrary(std::wstring_view name) {
        // To the loader, an empty path means the host program itself.
        const auto path = NativePath(AppFile(name));
        if (path && !path->empty()) m_handle = dlopen(path->c_str(), RTLD_LAZY);
    }

    explicit operator bool() const { return m_handle != nullptr; }
    void* Handle() const { return m_handle; }

    /// Null if the library or the function is missing.
    template <class Function>
    Function* Find(const char* name) const {
        return m_handle ? reinterpret_cast<Function*>(dlsym(m_handle, name)) : nullptr;
    }

    /// For a library that turned out to be of no use.
    void Unload() {
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
    }

private:
    void* m_handle = nullptr;
};
