#pragma once

#include <concepts>
#include <utility>

#include "Interface/Com.h"

/// Holds one reference to a counted object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    /// Shares `object`: adds a reference.
    explicit ComPtr(T* object) : m_pObject(object) {
        if (m_pObject) m_pObject->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_pObject) {}
    ComPtr(ComPtr&& other) noexcept : m_pObject(other.Detach()) {}
    template <class U>
    requires std::convertible_to<U*, T*> ComPtr(ComPtr<U> other) : m_pObject(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_pObject, other.m_pObject);
        return *this;
    }

    /// Takes over a reference that the caller holds, such as the one from a creation function.
    [[nodiscard]] static ComPtr Adopt(T* object) {
        ComPtr adopted;
        adopted.m_pObject = object;
        return adopted;
    }

    /// Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_pObject, nullptr); }

    void Reset() {
        if (T* object = Detach()) object->Release();
    }

    /// Empties the pointer and gives its address, for an out-parameter that stores a reference.
    [[nodiscard]] T** Put() {
        Reset();
        return &m_pObject;
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    T* m_pObject = nullptr;
};

/// The `Face` of an object. Empty if the object is null or has no such face.
template <class Face, class T>
ComPtr<Face> Query(T* object) {
    void* face = nullptr;
    if (!object || Failed(object->QueryInterface(uuidof_class<Face>::get_guid(), &face))) return nullptr;
    return ComPtr<Face>::Adopt(static_cast<Face*>(face));
}

template <class Face, class T>
ComPtr<Face> Query(const ComPtr<T>& object) {
    return Query<Face>(object.Get());
}
