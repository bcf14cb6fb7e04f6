// Base classes for objects that implement interfaces: the library's components, and a host's own streams.
#pragma once

#include <algorithm>
#include <type_traits>

#include "Interface/ComPtr.h"
#include "Interface/Companions.h"

namespace scombase {

/// The object's own three operations, to which those of all its faces lead.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(const GUID& riid, void** ppv) = 0;
    virtual uint32_t NonDelegatingAddRef() = 0;
    virtual uint32_t NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

/// The answer for an interface that an object does not have.
inline HRESULT Refuse(void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

/// Stores `face` with a reference added.
inline HRESULT GetInterface(IUnknown* face, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = face;
    face->AddRef();
    return S_OK;
}

/// Whether two faces belong to one object.
inline bool IsEqualObject(IUnknown* a, IUnknown* b) {
    if (a == b) return true;
    const auto identity = Query<IUnknown>(a);
    return identity && identity.Get() == Query<IUnknown>(b).Get();
}

/// The reference count and the identity of an object. The count starts at 0.
class CUnknown : public INonDelegatingUnknown {
public:
    CUnknown() = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    HRESULT NonDelegatingQueryInterface(const GUID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        return riid == uuidof_class<IUnknown>::get_guid() ? GetInterface(Identity(), ppv) : Refuse(ppv);
    }

    uint32_t NonDelegatingAddRef() override {
        return std::max(static_cast<uint32_t>(InterlockedIncrement(&m_nRefCount)), 1U);
    }

    uint32_t NonDelegatingRelease() override {
        const int32_t count = InterlockedDecrement(&m_nRefCount);
        if (count != 0) return static_cast<uint32_t>(count);
        m_nRefCount = 1;  // A reference that the destructor takes and drops must not delete the object again.
        delete this;
        return 0;
    }

    /// The answer to IID_IUnknown. No reference is added.
    IUnknown* Identity() { return &m_identity; }

protected:
    virtual ~CUnknown() = default;

private:
    /// The non-delegating operations as a true IUnknown, so that no caller has to reinterpret a pointer.
    class IdentityFace final : public IUnknown {
    public:
        explicit IdentityFace(INonDelegatingUnknown& object) : m_object(object) {}
        HRESULT QueryInterface(const GUID& riid, void** ppv) override {
            return m_object.NonDelegatingQueryInterface(riid, ppv);
        }
        uint32_t AddRef() override { return m_object.NonDelegatingAddRef(); }
        uint32_t Release() override { return m_object.NonDelegatingRelease(); }

    private:
        INonDelegatingUnknown& m_object;
    };

    IdentityFace m_identity{*this};
    int32_t m_nRefCount = 0;
};

/// Among the faces of a component: an interface that it does not answer a query for. The component implements it
/// itself, or its base class does, whose answer for it is then withheld.
template <class Interface>
struct Unlisted : Interface {
    using Hidden = Interface;
};

namespace detail {

/// What a component class derives from for one of its faces: nothing for a face of its base that it withholds.
template <class Base, class Face>
struct FaceBase {
    using type = Face;
};
template <class Base, class Face>
requires std::is_base_of_v<typename Face::Hidden, Base>
struct FaceBase<Base, Face> {
    struct type {};
};

}  // namespace detail

/// Adds `Faces` to the component class `Base`, with their forwarding and their query.
template <class Base, class... Faces>
class Extends : public Base, public detail::FaceBase<Base, Faces>::type... {
public:
    using Base::Base;

    HRESULT QueryInterface(const GUID& riid, void** ppv) override {
        return this->NonDelegatingQueryInterface(riid, ppv);
    }
    uint32_t AddRef() override { return this->NonDelegatingAddRef(); }
    uint32_t Release() override { return this->NonDelegatingRelease(); }

    HRESULT NonDelegatingQueryInterface(const GUID& riid, void** ppv) override {
        if ((IsWithheld<Faces>(riid) || ...)) return Refuse(ppv);
        IUnknown* face = nullptr;
        const bool found = ((face = FaceFor<Faces>(riid)) || ...);
        return found ? GetInterface(face, ppv) : Base::NonDelegatingQueryInterface(riid, ppv);
    }

private:
    /// Whether the query is for a face of the base class that this class withholds.
    template <class Face>
    static bool IsWithheld([[maybe_unused]] const GUID& riid) {
        if constexpr (requires { typename Face::Hidden; }) {
            if constexpr (std::is_base_of_v<typename Face::Hidden, Base>) {
                return riid == uuidof_class<typename Face::Hidden>::get_guid();
            }
        }
        return false;
    }

    template <class Face>
    IUnknown* FaceFor([[maybe_unused]] const GUID& riid) {
        if constexpr (requires { typename Face::Hidden; }) {
            return nullptr;
        } else {
            return riid == uuidof_class<Face>::get_guid() ? static_cast<Face*>(this) : nullptr;
        }
    }
};

/// The base of a class that implements `Faces`:
///
///     class CMarkerStream : public scombase::Component<ICaptureStreamEx, ICaptureStreamProperty> { ... };
template <class... Faces>
using Component = Extends<CUnknown, Faces...>;

}  // namespace scombase

/// A new component with its first reference.
template <class T, class... Args>
ComPtr<T> MakeComponent(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}
