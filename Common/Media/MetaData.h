#pragma once

#include <optional>
#include <string>

/// One pair of a recording's metadata, in UTF-8.
struct CaptureMetaValue_ {
    std::string key;
    std::optional<std::string> value;
};
