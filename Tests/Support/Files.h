#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

/// A new, empty folder, deleted with all that is in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const fs::path& Path() const { return m_path; }
    fs::path operator/(const fs::path& name) const { return m_path / name; }

private:
    fs::path m_path;
};

/// A path as the interfaces take it.
std::wstring Wide(const fs::path& path);

/// A path that a host may give, and whether the library takes it.
struct HostPath {
    const char* what;
    std::wstring path;
    bool isTaken;
};

/// Paths on both sides of the limits of a host's path, each ending in `name` in a folder that exists below `folder`.
std::vector<HostPath> PathsAtTheLimits(const fs::path& folder, std::string_view name);

/// Both are empty for a file that is missing.
Bytes ReadBytes(const fs::path& path);
std::string ReadText(const fs::path& path);

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes);
void WriteText(const fs::path& path, std::string_view text);
