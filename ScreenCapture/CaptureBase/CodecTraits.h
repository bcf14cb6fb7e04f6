// What each video codec needs of the engine that records with it. Both engines read this one table.
#pragma once

#include <cstdint>

#include "Interface/FourCC.h"

/// How an encoder is asked for the packets that it still holds when a recording ends.
enum class DrainMarker : uint8_t {
    kPicture,  ///< With a picture of kDrainDuration, until no packet comes.
    kNull,     ///< With a null picture, until no packet comes.
    kPolled,   ///< With a picture of kDrainDuration, asked again until it yields: it encodes on a thread of its own.
};

struct CodecTraits {
    uint32_t codec;
    uint32_t entry;  ///< The entry of the encoder plug-ins that serves it.
    bool isPushed;   ///< Takes the source's own pictures: pushed where the source can, else pulled unconverted.
    /// The codec recorded in its place when it cannot be opened, or 0. A pushed codec falls back in the engine, which
    /// then builds a pulled path; the encode filter falls back for the others.
    uint32_t fallBack;
    bool isHardware;      ///< Opened with the hardware bitrate, at most kMaxHardwareFrameRate.
    bool needsWorkFrame;  ///< Gets a copy of each picture, of exactly the size that it was opened for.
    DrainMarker drain;
};

inline constexpr uint32_t kSoftwareCodec = FourCC("C264");

namespace CodecTraitsDetail {

constexpr CodecTraits Hardware(uint32_t codec) {
    return {codec, codec, false, kSoftwareCodec, true, false, DrainMarker::kNull};
}

// clang-format off
inline constexpr CodecTraits kRows[] = {
    // codec          entry           pushed fall-back       hardware work frame drain
    {FourCC("C264"), FourCC("C264"), false, 0,              false,   false,     DrainMarker::kPicture},
    {FourCC("CVTB"), FourCC("VTHW"), false, kSoftwareCodec, true,    false,     DrainMarker::kPolled},
    {FourCC("VTHW"), FourCC("VTHW"), true,  kSoftwareCodec, true,    true,      DrainMarker::kPolled},
    {FourCC("VT64"), FourCC("VT64"), true,  kSoftwareCodec, false,   true,      DrainMarker::kPolled},
    {FourCC("VTYV"), FourCC("VTYV"), false, kSoftwareCodec, false,   true,      DrainMarker::kNull},
    Hardware(FourCC("E264")), Hardware(FourCC("I264")), Hardware(FourCC("N264")),
    Hardware(FourCC("AAVC")), Hardware(FourCC("CAMF")), Hardware(FourCC("IXBX")),
};
// clang-format on

}  // namespace CodecTraitsDetail

/// The row of `codec`. Any other codec is served by its own entry, pulled, without a fall-back, with a work frame, and
/// drained with null pictures.
constexpr CodecTraits TraitsOf(uint32_t codec) {
    for (const CodecTraits& row : CodecTraitsDetail::kRows) {
        if (row.codec == codec) return row;
    }
    return {codec, codec, false, 0, false, true, DrainMarker::kNull};
}
