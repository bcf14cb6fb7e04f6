#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Common/Media/Time.h"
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

    const int descriptor = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor >= 0) return {descriptor, false};
    dprintf(STDERR_FILENO, "Error: cannot open the log file %s\n", name);
    return kDefault;
}

/// Narrow texts ("%s") are UTF-8, and numbers have a point, whichever locale the host has chosen. In the host's "C"
/// locale, a byte beyond ASCII would end the line where it stands.
locale_t FormattingLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

/// The level is a word in the text. The format is asked, so that a file named "failure.mov" makes no error of a line.
bool ReportsError(std::wstring_view format) {
    const auto has = [&](const wchar_t* word) { return format.find(word) != std::wstring_view::npos; };
    return !has(L"Warn") && (has(L"Error") || has(L"error") || has(L"Fail") || has(L"fail") || has(L"Invalid"));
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
    if (!format || (destination.errorsOnly && !ReportsError(format))) return;
    const int callersErrno = errno;

    std::array<wchar_t, kMaxLineCharacters + 1> text{};
    va_list arguments;
    va_start(arguments, format);
    const locale_t hostLocale = uselocale(FormattingLocale());
    vswprintf(text.data(), kMaxLineCharacters, format, arguments);
    uselocale(hostLocale);
    va_end(arguments);

    try {
        // One write for the line keeps the lines of several threads, and of several processes, whole.
        const std::string line = TimeStamp() + OneLine(text.data());
        while (write(destination.descriptor, line.data(), line.size()) < 0 && errno == EINTR) continue;
    } catch (const std::bad_alloc&) {
        // Logging never fails its caller.
    }
    errno = callersErrno;
}
