#pragma once

#include "Common/Text/AppFolder.h"
#include "Interface/ComPtr.h"

/// The COM-support library's way of creating objects, looked up anew each time it is needed.
class CreationEntry {
public:
    bool HasLibrary() const { return static_cast<bool>(m_library); }

    /// Empty if the library, its entry, the class or the face is missing.
    template <class Face>
    ComPtr<Face> Create(const GUID& clsid) const {
        constexpr uint32_t kInProcess = 1;
        constexpr GUID iid = uuidof_class<Face>::get_guid();
        const auto create = m_library.Find<decltype(ZRCreateInstance)>("ZRCreateInstance");
        if (!create) return nullptr;

        void* face = nullptr;
        const HRESULT result = create(&clsid, nullptr, kInProcess, &iid, &face);
        auto object = ComPtr<Face>::Adopt(static_cast<Face*>(face));
        return result == S_FALSE ? nullptr : object;
    }

private:
    AppLibrary m_library{L"libVessoran.dylib"};
};
