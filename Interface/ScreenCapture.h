// All that a host needs.
#pragma once

#include "Interface/ComPtr.h"
#include "Interface/Devices.h"
#include "Interface/Engines.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "Interface/Identifiers.h"
#include "Interface/Unknown.h"

/// A new object of the library, by the identifier of its class. Empty if there is no such class or it has no `Face`.
template <class Face>
ComPtr<Face> CreateObject(const GUID& clsid) {
    void* found = nullptr;
    if (Failed(DllGetClassObject(clsid, uuidof_class<IClassFactory>::get_guid(), &found))) return nullptr;
    const auto factory = ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(found));

    void* face = nullptr;
    factory->CreateInstance(nullptr, uuidof_class<Face>::get_guid(), &face);
    return ComPtr<Face>::Adopt(static_cast<Face*>(face));
}
