#include "ScreenCapture/CaptureMuxer/AnnexB.h"

#include <cstring>

#include "ScreenCapture/CaptureMuxer/BoxWriter.h"

namespace {

constexpr size_t kMinPacketBytes = 5;
constexpr size_t kMinBytesFromStartCode = 6;

struct StartCode {
    size_t begin;
    size_t end;
};

/// The first 00 00 01 or 00 00 00 01 that begins at `from` or later. If there is none, an empty one at the end.
StartCode FindStartCode(std::span<const uint8_t> bytes, size_t from) {
    // memchr is many times faster than a look at every byte, and a 01 is rare in compressed data.
    for (size_t one = from + 2; one < bytes.size(); ++one) {
        const void* found = std::memchr(&bytes[one], 1, bytes.size() - one);
        if (!found) break;
        one = static_cast<const uint8_t*>(found) - bytes.data();
        if (bytes[one - 1] != 0 || bytes[one - 2] != 0) continue;
        return {one >= from + 3 && bytes[one - 3] == 0 ? one - 3 : one - 2, one + 1};
    }
    return {bytes.size(), bytes.size()};
}

}  // namespace

std::span<const uint8_t> ConvertAnnexbToAVC(std::span<const uint8_t> packet, std::vector<uint8_t>& buffer) {
    if (packet.size() < kMinPacketBytes) return {};
    StartCode code = FindStartCode(packet.first(4), 0);
    if (code.begin != 0) return packet;

    buffer.clear();
    BoxWriter out(buffer);
    for (size_t from = 4; code.end < packet.size(); from = code.end + 1) {
        StartCode next = FindStartCode(packet, from);
        if (packet.size() - next.begin < kMinBytesFromStartCode) next = {packet.size(), packet.size()};
        out.U32(next.begin - code.end).Bytes(packet.subspan(code.end, next.begin - code.end));
        code = next;
    }
    return buffer;
}

std::vector<uint8_t> CreateAVCExtraData(std::span<const uint8_t> sps, std::span<const uint8_t> pps) {
    constexpr uint8_t kVersion = 1;
    constexpr uint8_t kFourByteLengths = 0xFF;
    constexpr uint8_t kOneSps = 0xE1;
    constexpr uint8_t kOnePps = 1;
    if (sps.size() < 4 || pps.empty() || sps.size() > UINT16_MAX || pps.size() > UINT16_MAX) return {};

    std::vector<uint8_t> body;
    BoxWriter out(body);
    out.U8(kVersion).Bytes(sps.subspan(1, 3)).U8(kFourByteLengths);  // Profile, compatibility and level.
    out.U8(kOneSps).U16(sps.size()).Bytes(sps);
    out.U8(kOnePps).U16(pps.size()).Bytes(pps);
    return body;
}
