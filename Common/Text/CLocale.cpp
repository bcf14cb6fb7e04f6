#include "Common/Text/CLocale.h"

namespace {

locale_t CLocale() {
    // Never freed: threads may still use it while the process exits.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

CLocaleScope::CLocaleScope() : m_previous(CLocale() ? uselocale(CLocale()) : nullptr) {}

CLocaleScope::~CLocaleScope() {
    if (m_previous) uselocale(m_previous);
}
