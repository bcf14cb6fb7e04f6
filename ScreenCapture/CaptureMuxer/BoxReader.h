// Reading the boxes of a QuickTime file that may be cut short or damaged.
#pragma once

#include "Common/Files/File.h"

inline constexpr int64_t kBoxHeaderBytes = 8;
inline constexpr int64_t kLargeBoxHeaderBytes = 16;  ///< With a 64-bit size.

/// Turns a number of a box into one of the processor's, and back.
constexpr uint32_t BigEndian(uint32_t value) {
    return __builtin_bswap32(value);
}

struct BoxHeader {
    uint32_t size;  ///< Of the whole box, as the file claims it.
    uint32_t type;
};

/// Reads the 8 bytes of a header, and leaves it to the caller to go into the box or past it.
std::optional<BoxHeader> ReadBoxHeader(FileReader& in);

struct Box {
    uint32_t type;
    int64_t offset;   ///< Of its header, in the file.
    FileReader body;  ///< What exists of it.
    bool isWhole;     ///< False if its size is 0, impossible or past the end. The body is then all that remained.
};

/// Reads a box and moves past it. Nothing if no whole header remains.
std::optional<Box> ReadBox(FileReader& in);

/// The top-level boxes of a recording, up to the one that carries its side data.
struct RecordingLayout {
    std::optional<Box> mediaData;
    std::optional<Box> movie;            ///< Only one that is whole.
    std::optional<FileReader> sideData;  ///< The block, from its "CPTF".
};

/// Nothing unless the file begins with an "ftyp" box.
std::optional<RecordingLayout> ReadLayout(const File& file);
