#pragma once

#include <utility>

/// Marks, for as long as it lives, that this thread runs a callback of `owner`, which holds the owner's lock meanwhile.
/// Calls that the callback makes into its owner ask IsCalling, and so do not wait for that lock. Scopes nest.
template <class Owner>
class CallingScope {
public:
    explicit CallingScope(const Owner* owner) : m_pOuter(std::exchange(t_pCalling, owner)) {}
    ~CallingScope() { t_pCalling = m_pOuter; }
    CallingScope(const CallingScope&) = delete;
    CallingScope& operator=(const CallingScope&) = delete;

    /// True on this thread only, while a scope of `owner` lives.
    static bool IsCalling(const Owner* owner) { return t_pCalling == owner; }

private:
    static inline thread_local const Owner* t_pCalling = nullptr;
    const Owner* const m_pOuter;
};
