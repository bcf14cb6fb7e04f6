/*
 * Creates the library's COM-style objects by class identifier. ZRCreateInstance makes two classes
 * itself and passes each other identifier to the class factory of libScreenCapture.so. The
 * remaining functions parse identifiers and count atomically.
 */
#include <atomic>

#include "Common/Text/AppFolder.h"
#include "Common/Text/Utf8.h"
#include "Companions/ComSupport/CXMLRead.h"
#include "Interface/Devices.h"
#include "Interface/Exports.h"
#include "Interface/Identifiers.h"

namespace {

/// The external capture manager of an application that brings no devices of its own.
class CNoExternalDevices final : public scombase::Component<INLECaptureMgr> {
public:
    HRESULT InitInstance() override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT GetCaptureCount(int* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetCaptureInfo(int /*index*/, NLECaptureInfo* /*info*/) override { return E_FAIL; }
    HRESULT CreateCapture(int /*index*/, IUnknown** /*out*/) override { return E_FAIL; }
    HRESULT SetCallback(void* /*user*/, CaptureMessageCallback /*callback*/) override { return S_OK; }
};

HRESULT CreateInCaptureLibrary(const GUID& clsid, IUnknown* outer, const GUID& riid, void** ppv) {
    const auto getClassObject =
        AppLibrary(L"libScreenCapture.so").Find<decltype(DllGetClassObject)>("DllGetClassObject");
    if (!getClassObject) return CLASS_E_CLASSNOTAVAILABLE;

    void* factory = nullptr;
    const HRESULT result = getClassObject(clsid, IID_IClassFactory, &factory);
    if (Failed(result)) return result;
    // Adopt takes over the reference that getClassObject handed out, so the factory is released
    // once CreateInstance has returned.
    return ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(factory))->CreateInstance(outer, riid, ppv);
}

}  // namespace

const GUID IID_IUnknown = uuidof_class<IUnknown>::get_guid();
const GUID IID_IClassFactory = uuidof_class<IClassFactory>::get_guid();

// Malformed text sets the output to the zero GUID as well as failing.
HRESULT CLSIDFromString(const wchar_t* text, GUID* out) {
    if (!text || !out) return E_POINTER;
    const auto guid = ParseGuid(ToUtf8(text));
    *out = guid.value_or(GUID{});
    return guid ? S_OK : E_FAIL;
}

int32_t InterlockedIncrement(int32_t* value) {
    return ++std::atomic_ref(*value);
}

// Returns the new value, so when several threads count down together, just one of them sees 0.
int32_t InterlockedDecrement(int32_t* value) {
    return --std::atomic_ref(*value);
}

HRESULT ZRCreateInstance(const GUID* clsid, IUnknown* outer, uint32_t /*context*/, const GUID* riid, void** ppv) {
    if (!clsid || !riid || !ppv) return E_POINTER;
    *ppv = nullptr;
    // QueryInterface takes the caller's own reference before the temporary one goes. If the
    // interface is not supported, the object dies here. The outer object plays no part for these
    // two classes.
    if (*clsid == CLSID_CXMLRead) return MakeComponent<CXMLRead>()->QueryInterface(*riid, ppv);
    if (*clsid == CLSID_NLECaptureMgr) return MakeComponent<CNoExternalDevices>()->QueryInterface(*riid, ppv);
    return CreateInCaptureLibrary(*clsid, outer, *riid, ppv);
}
