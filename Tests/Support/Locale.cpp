/*
 * Compiles a locale into a temporary folder, points LOCPATH at it and only then switches the whole
 * process over. The destructor restores the locale that was set before and unsets LOCPATH.
 */
#include "Tests/Support/Locale.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>

#include "Tests/Support/Process.h"

namespace {

constexpr auto kName = "de_DE.UTF-8";

}  // namespace

DecimalCommaLocale::DecimalCommaLocale() : m_previous(setlocale(LC_ALL, nullptr)) {
    RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", m_folder / kName});
    setenv("LOCPATH", m_folder.Path().c_str(), 1);
    if (!setlocale(LC_ALL, kName)) throw std::runtime_error("the decimal-comma locale cannot be taken");
}

DecimalCommaLocale::~DecimalCommaLocale() {
    setlocale(LC_ALL, m_previous.c_str());
    unsetenv("LOCPATH");
}
