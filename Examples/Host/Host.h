// capture-host: a small recorder, built on Interface/ alone, which asks RandR only where the displays lie.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interface/ScreenCapture.h"

/// Ends the program with one line that says what to do.
struct Failure : std::runtime_error {
    using runtime_error::runtime_error;
};

struct RecordOptions {
    std::filesystem::path file;
    std::optional<double> seconds;
    int display = 0;
    std::optional<std::vector<int>> origin;  ///< x, y; found out if not given
    std::array<int, 4> crop{};               ///< x, y, width, height
    double frameRate = 30;
    CaptureQuality quality = CAPTURE_QUALITY_NORMAL;
    std::optional<std::string> microphone;
    bool noSound = false;
    bool overwrite = false;
};

// The three subcommands.
void PrintDevices();
void Record(const RecordOptions& options);
void Repair(const std::filesystem::path& file);

std::vector<_CaptureDeviceInfo> ListDevices(ICaptureMgrEx& manager);
/// Where a display of the library's list begins on the desktop, in points: x, y. (0, 0) if that cannot be found out.
std::vector<int> DisplayOrigin(int display);

// The library speaks wide text, the command line UTF-8.
std::wstring Wide(const std::filesystem::path& file);
std::string Utf8(const wchar_t* text);
/// "1.4 MB"
std::string SizeText(const std::filesystem::path& file);
