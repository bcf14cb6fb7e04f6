#pragma once

#include <string>

#include "Tests/Support/Files.h"

/// The process takes a German locale, whose numbers have a decimal comma, as a host does with setlocale(LC_ALL, ""),
/// until this goes. The locale is made from the system's sources in a folder of its own, so none need be installed.
/// Throws if it cannot be made.
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();

private:
    TempFolder m_folder;
    std::string m_previous;
};
