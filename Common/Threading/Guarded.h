#pragma once

#include <exception>

#include "Interface/Companions.h"

/// Runs `work` where no exception may get out: a thread's body, a platform callback, a plug-in's entry. False, with a
/// log line that names `where`, if one was thrown.
template <class Work>
bool Guarded(const char* where, Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        ZRLogEx(L"Error: exception in %s: %s", where, error.what());
    } catch (...) {
        ZRLogEx(L"Error: unknown exception in %s", where);
    }
    return false;
}
