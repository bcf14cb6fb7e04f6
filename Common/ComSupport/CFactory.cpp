/*
 * Looks up a class id in a table and hands out a factory for its row, whose function then makes
 * the objects. Factories count their own references and delete themselves at zero.
 */
#include "Common/ComSupport/CFactory.h"

namespace {

bool IsFactoryInterface(const GUID& riid) {
    return riid == IID_IUnknown || riid == IID_IClassFactory;
}

}  // namespace

HRESULT CFactory::GetClassObject(std::span<const CFactoryTemplate> classes, const GUID& rclsid, const GUID& riid,
                                 void** ppv) {
    if (!ppv) return E_POINTER;
    if (!IsFactoryInterface(riid)) return E_NOINTERFACE;
    for (const CFactoryTemplate& row : classes) {
        if (*row.m_pClsid == rclsid) return scombase::GetInterface(MakeComponent<CFactory>(row).Get(), ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Unlike a component, a factory is its own identity: one that was asked for as IUnknown is still an IClassFactory.
HRESULT CFactory::QueryInterface(const GUID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsFactoryInterface(riid)) return scombase::GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

uint32_t CFactory::AddRef() {
    return static_cast<uint32_t>(InterlockedIncrement(&m_nRefCount));
}

uint32_t CFactory::Release() {
    const int32_t count = InterlockedDecrement(&m_nRefCount);
    // The count is kept in a local, as no member may be read after this.
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
}

HRESULT CFactory::CreateInstance(IUnknown* outer, const GUID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // An outer object needs the inner one's own IUnknown to control its lifetime, so it may ask
    // for nothing else at creation.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;

    HRESULT result = S_OK;
    const auto object = ComPtr<IUnknown>::Adopt(m_pTemplate->m_fnCreateInstance(outer, &result));
    // The result is looked at first, so a creator that fails may return null.
    return Failed(result) ? result : object->QueryInterface(riid, ppv);
}

HRESULT CFactory::LockServer(int lock) {
    (lock ? InterlockedIncrement : InterlockedDecrement)(&s_cServerLocks);
    return S_OK;
}
