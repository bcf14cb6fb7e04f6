// Numbers that programs read back.
#pragma once

#include <clocale>

/// While it lives, the calling thread writes and reads numbers as the C locale does, with a decimal point, whatever
/// locale the host has chosen. The host's own is back when it goes.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};
