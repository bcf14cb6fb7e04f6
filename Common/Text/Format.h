// The log's printf.
#pragma once

#include <cstdarg>
#include <string>

/// What vswprintf makes of `format` and its arguments, but whole: a "%s" text that is not UTF-8 has each bad byte
/// replaced by U+FFFD, where vswprintf would end the line, and so has a "%ls" text each surrogate. Numbers are written
/// as in the C locale, whatever the host's is, since programs read them. The result stops after `maxCharacters`.
std::wstring FormatText(const wchar_t* format, va_list arguments, size_t maxCharacters);
