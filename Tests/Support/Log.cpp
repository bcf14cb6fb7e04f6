/*
 * Reads the file named by SCREENCAPTURE_LOG afresh at each call and skips the length it had at
 * construction. Without the variable the text is empty.
 */
#include "Tests/Support/Log.h"

#include <cstdlib>

#include "Tests/Support/Files.h"

LogWatch::LogWatch() {
    m_start = Text().size();
}

std::string LogWatch::Text() const {
    const char* file = getenv("SCREENCAPTURE_LOG");
    return file ? ReadText(file).substr(m_start) : "";
}

size_t LogWatch::Count(std::string_view text) const {
    const std::string log = Text();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}
