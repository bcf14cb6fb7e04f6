#pragma once

#include <string>

/// What the library has logged since this was made.
class LogWatch {
public:
    LogWatch();

    std::string Text() const;
    size_t Count(std::string_view text) const;
    bool Has(std::string_view text) const { return Count(text) > 0; }

private:
    size_t m_start = 0;
};
