#pragma once

#include <span>

#include "Interface/Unknown.h"

/// One row of a class table.
struct CFactoryTemplate {
    const wchar_t* m_pName;
    const GUID* m_pClsid;
    IUnknown* (*m_fnCreateInstance)(IUnknown* outer, HRESULT* result);
};

/// The class factory of one row, which must outlive it.
class CFactory final : public IClassFactory {
public:
    /// Stores a factory for the class `rclsid` of `classes`, with one reference.
    static HRESULT GetClassObject(std::span<const CFactoryTemplate> classes, const GUID& rclsid, const GUID& riid,
                                  void** ppv);

    explicit CFactory(const CFactoryTemplate& row) : m_pTemplate(&row) {}

    HRESULT QueryInterface(const GUID& riid, void** ppv) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const GUID& riid, void** ppv) override;
    HRESULT LockServer(int lock) override;

private:
    ~CFactory() = default;

    static inline int32_t s_cServerLocks = 0;
    int32_t m_nRefCount = 0;
    const CFactoryTemplate* m_pTemplate;
};
