// Making QuickTime recordings, and looking into them with none of the library's code.
#pragma once

#include <gmock/gmock.h>

#include "Interface/Exports.h"
#include "Tests/Support/EncodedStream.h"

/// A new folder, and the names of a recording's three files in it.
struct RecordingFolder : TempFolder {
    fs::path recording = Path() / "récit.mov";
    fs::path index = Path() / "récit.mov.midx";
    fs::path sideData = Path() / "récit.exf";

    void Repair() const { CaptureFixMP4File(Wide(recording).c_str()); }
};

ComPtr<ICaptureMultiplexer> NewQuickTimeMuxer(const fs::path& path, uint32_t format = FourCC("CMP4"));

/// Bytes written as hexadecimal digits, with text between single quotes: "0000000c 'skip' 'CPTF'".
Bytes Hex(std::string_view text);
Bytes operator+(Bytes a, const Bytes& b);
/// Throws if `bytes` is shorter than `from`.
Bytes Slice(const Bytes& bytes, size_t from, size_t size = SIZE_MAX);

/// The body of the first box at a path such as "moov/trak/tkhd". Empty if there is none.
Bytes BoxBody(const Bytes& file, std::string_view path);

/// Expects the file's stream number `index` to hold the first `count` packets of `stream`, each at its time.
void ExpectPackets(const fs::path& file, int index, const EncodedStream& stream, size_t count = SIZE_MAX);
