// What each codec needs of the engine that records with it. Both engines read this one table: what a codec is, is said
// in its row, and no engine tells codecs apart by their names.
#pragma once

#include <cstdint>

#include "Interface/FourCC.h"

/// How an encoder is asked for the packets that it still holds when a recording ends.
enum class DrainMarker : uint8_t {
    kNone,     ///< Not at all: it holds nothing back, or nothing says that it can be asked.
    kPicture,  ///< With a picture of kDrainDuration, until no packet comes.
    kNull,     ///< With a null picture, until no packet comes. Only an encoder written for that is given one.
    kPolled,   ///< With a picture of kDrainDuration, asked again until it yields: it encodes on a thread of its own.
};

/// What turns the source's pictures or sound into what is recorded.
enum class Encoding : uint8_t {
    kPlugIn,       ///< The encoder plug-in of its entry.
    kJpeg,         ///< The encode filter itself, each picture into a JPEG of its own.
    kAsDelivered,  ///< Nothing: the source's samples are recorded as they come.
};

struct CodecTraits {
    uint32_t codec;
    uint32_t entry;  ///< The entry of the encoder plug-ins that serves it, or 0.
    bool isPushed;   ///< Takes the source's own pictures: pushed where the source can, else pulled unconverted.
    /// The codec recorded in its place when it cannot be opened, or 0. A pushed codec falls back in the engine, which
    /// then builds a pulled path; the encode filter falls back for the others.
    uint32_t fallBack;
    bool isHardware;      ///< Opened with the hardware bitrate, at most kMaxHardwareFrameRate.
    bool needsWorkFrame;  ///< Gets a copy of each picture, of exactly the size that it was opened for.
    DrainMarker drain;
    Encoding encoding;
    uint32_t sourceFormat;  ///< What a pulled source is asked to deliver, or 0 to leave it as it is.
    bool takesAnyPicture;   ///< Never behind a colour converter, whatever the source delivers.

    /// Has no entry of its own, but a fall-back: that is recorded in its place from the start.
    constexpr bool StandsForItsFallBack() const { return entry == 0 && fallBack != 0; }
};

inline constexpr uint32_t kSoftwareCodec = FourCC("C264");

namespace CodecTraitsDetail {

using enum DrainMarker;
using enum Encoding;
inline constexpr uint32_t kPlanes = FourCC("YV12");
inline constexpr uint32_t kBitmap = FourCC("BGRA");

constexpr CodecTraits Hardware(uint32_t codec) {
    return {codec, codec, false, kSoftwareCodec, true, false, kNull, kPlugIn, kPlanes, false};
}

// clang-format off
inline constexpr CodecTraits kRows[] = {
    // codec          entry           pushed fall-back       hardware work frame drain     encoding      asks for any
    {FourCC("C264"), FourCC("C264"), false, 0,              false,   false,     kPicture, kPlugIn,      kPlanes, false},
    {FourCC("CVTB"), FourCC("VTHW"), false, kSoftwareCodec, true,    false,     kPolled,  kPlugIn,      0,       true},
    {FourCC("VTHW"), FourCC("VTHW"), true,  kSoftwareCodec, true,    true,      kPolled,  kPlugIn,      0,       false},
    {FourCC("VT64"), FourCC("VT64"), true,  kSoftwareCodec, false,   true,      kPolled,  kPlugIn,      0,       false},
    {FourCC("VTYV"), FourCC("VTYV"), false, kSoftwareCodec, false,   true,      kNull,    kPlugIn,      kPlanes, false},
    {FourCC("HWEC"), 0,              false, kSoftwareCodec, false,   false,     kNone,    kPlugIn,      0,       false},
    {FourCC("FJPG"), 0,              false, 0,              false,   false,     kNone,    kJpeg,        kBitmap, true},
    {FourCC("S16L"), 0,              false, 0,              false,   false,     kNone,    kAsDelivered, kPlanes, false},
    Hardware(FourCC("E264")), Hardware(FourCC("I264")), Hardware(FourCC("N264")),
    Hardware(FourCC("AAVC")), Hardware(FourCC("CAMF")), Hardware(FourCC("IXBX")),
};
// clang-format on

}  // namespace CodecTraitsDetail

/// The row of `codec`. Any other codec is served by its own entry, pulled as "YV12", without a fall-back, with a work
/// frame, and never asked to drain: only the rows above are known to take a drain marker or a null picture.
constexpr CodecTraits TraitsOf(uint32_t codec) {
    using namespace CodecTraitsDetail;
    for (const CodecTraits& row : kRows) {
        if (row.codec == codec) return row;
    }
    return {codec, codec, false, 0, false, true, kNone, kPlugIn, kPlanes, false};
}
