#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>

#include "Common/Media/Time.h"
#include "Common/Text/Format.h"
#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"

namespace {

/// Room for two of the longest paths and their words. A longer line is cut.
constexpr size_t kMaxLineCharacters = 4096;

struct Destination {
    int descriptor;
    bool errorsOnly;
};

Destination OpenDestination() {
    constexpr Destination kDefault{STDERR_FILENO, true};
    const char* name = secure_getenv("SCREENCAPTURE_LOG");
    if (!name || !*name) return kDefault;
    if (std::string_view(name) == "stderr") return {STDERR_FILENO, false};

    // A pipe may be the user's choice, but one that nobody reads would hold the first line for ever. Once it is open,
    // a line waits for its reader, as on standard error.
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor >= 0 && fcntl(descriptor, F_SETFL, O_APPEND) == 0) return {descriptor, false};
    if (descriptor >= 0) close(descriptor);
    dprintf(STDERR_FILENO, "Error: cannot open the log file %s\n", name);
    return kDefault;
}

/// The level is the first of these words in the line as it is written, so that an error whose text comes as an
/// argument is one, and "Info: failure.mov" is none.
bool ReportsError(std::wstring_view line) {
    constexpr std::wstring_view kErrors[] = {L"Error", L"error", L"Fail", L"fail", L"Invalid"};
    constexpr std::wstring_view kOthers[] = {L"Warn", L"Info"};
    const auto first = [&](std::span<const std::wstring_view> words) {
        size_t found = std::wstring_view::npos;
        for (const auto word : words) found = std::min(found, line.find(word));
        return found;
    };
    const size_t error = first(kErrors);
    return error != std::wstring_view::npos && error < first(kOthers);
}

/// Whether the line could turn out to be an error, before it is formatted: most are not, and need not be.
bool MayReportError(std::wstring_view format) {
    if (ReportsError(format)) return true;
    // A text argument may bring the level word along.
    for (size_t at = format.find(L'%'); at != std::wstring_view::npos; at = format.find(L'%', at + 1)) {
        const size_t letter = format.find_first_not_of(L"-+ #0123456789.*hl", at + 1);
        if (letter != std::wstring_view::npos && format[letter] == L's') return true;
    }
    return false;
}

std::string TimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);

    std::array<char, 64> text{};
    const size_t length = strftime(text.data(), text.size(), "%FT%T", &utc);
    snprintf(&text[length], text.size() - length, ".%03dZ [%d] ",
             static_cast<int>(now.tv_nsec / kNanosecondsPerMillisecond), gettid());
    return text.data();
}

/// One line, whatever line breaks the format or a device's name brought along.
std::string OneLine(std::wstring_view text) {
    std::string line = ToUtf8(text.substr(0, text.find_last_not_of(L"\r\n") + 1));
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line + '\n';
}

}  // namespace

void ZRLogEx(const wchar_t* format, ...) {
    static const Destination destination = OpenDestination();
    if (!format || (destination.errorsOnly && !MayReportError(format))) return;
    const int callersErrno = errno;

    va_list arguments;
    va_start(arguments, format);
    try {
        // Its numbers have a point, whichever locale the host has chosen.
        const std::wstring text = FormatText(format, arguments, kMaxLineCharacters);
        if (!destination.errorsOnly || ReportsError(text)) {
            // One write for the line keeps the lines of several threads, and of several processes, whole.
            const std::string line = TimeStamp() + OneLine(text);
            while (write(destination.descriptor, line.data(), line.size()) < 0 && errno == EINTR) continue;
        }
    } catch (const std::bad_alloc&) {
        // Logging never fails its caller.
    }
    va_end(arguments);
    errno = callersErrno;
}
