#pragma once

#include <cstdlib>

#include "Tests/Support/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/// A broken promise is a crash, which is what the fuzzer looks for.
inline void Check(bool promise) {
    if (!promise) std::abort();
}

/// The path of a file in this process's own folder.
inline fs::path Scratch(const char* name) {
    static const TempFolder folder;
    return folder / name;
}

// An input of the repair holds the recording, the index and the side data, with kNextFile between them. Most of an
// index is padding that nothing reads; kPadding stands for it, so that mutations fall on the bytes that matter.
inline constexpr std::string_view kNextFile = "<NEXT>";
inline constexpr std::string_view kPadding = "<ZERO>";
inline constexpr size_t kPaddingBytes = 6200;

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}
