// The fast search for start codes agrees with a look at every byte.

#include <algorithm>

#include "ScreenCapture/CaptureMuxer/AnnexB.h"
#include "Tests/Fuzz/Fuzz.h"

namespace {

// Reads as far as `at + 3`, so the caller must leave four bytes there.
size_t StartCodeLength(std::span<const uint8_t> bytes, size_t at) {
    if (bytes[at] != 0 || bytes[at + 1] != 0) return 0;
    return bytes[at + 2] == 1 ? 3 : bytes[at + 2] == 0 && bytes[at + 3] == 1 ? 4 : 0;
}

Bytes ConvertSlowly(std::span<const uint8_t> packet) {
    if (packet.size() < 5) return {};
    size_t unit = StartCodeLength(packet, 0);
    if (unit == 0) return {packet.begin(), packet.end()};

    Bytes out;
    const auto endUnit = [&](size_t end) {
        // The length goes in front of the unit, high byte first: 300 bytes give 0, 0, 1, 44.
        for (const int shift : {24, 16, 8, 0}) out.push_back((end - unit) >> shift);
        out.insert(out.end(), packet.begin() + unit, packet.begin() + end);
    };
    // A code found at 10 with length 3 sets `unit` to 13, and the search goes on at 14. The last
    // place looked at is six bytes before the end.
    for (size_t at = 4; at + 6 <= packet.size(); ++at) {
        if (const size_t length = StartCodeLength(packet, at)) {
            endUnit(at);
            unit = at += length;
        }
    }
    endUnit(packet.size());
    return out;
}

}  // namespace

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span packet(data, size);
    Bytes buffer;
    const auto converted = ConvertAnnexbToAVC(packet, buffer);
    Check(Bytes(converted.begin(), converted.end()) == ConvertSlowly(packet));

    const Bytes configuration = CreateAVCExtraData(packet.first(size / 2), packet.subspan(size / 2));
    // Either the halves are refused and the result is empty, or both are in it whole with 11 bytes
    // around them.
    Check(configuration.empty() || configuration.size() == 11 + size);
    return 0;
}
