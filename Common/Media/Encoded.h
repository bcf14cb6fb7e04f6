// What passes from an encoder to a container: its configuration, and frames of several packets.
#pragma once

#include <span>
#include <vector>

#include "Interface/Settings.h"

/// A recording holds this many streams at most, of all kinds together: the engine takes no more, and a multiplexer
/// and the repair make no more tracks.
inline constexpr size_t kMaxStreams = 256;

/// A decoder configuration together with the buffers that it points to.
class OwnedExtradata : public _EncoderExtradata {
public:
    OwnedExtradata() : _EncoderExtradata{} {}
    /// Copies the buffers that the kind uses. One that is null or has a negative size counts as empty; one that claims
    /// more than any codec needs makes the whole of no kind.
    explicit OwnedExtradata(const _EncoderExtradata& source);
    OwnedExtradata(OwnedExtradata&&) = default;
    OwnedExtradata& operator=(OwnedExtradata&&) = default;

    /// The one-part configuration, or H.264's picture parameter set.
    std::span<const uint8_t> First() const { return m_first; }
    /// H.264's sequence parameter set.
    std::span<const uint8_t> Second() const { return m_second; }
    bool HasParameterSets() const { return !m_first.empty() && !m_second.empty(); }

private:
    std::vector<uint8_t> m_first;
    std::vector<uint8_t> m_second;
};

struct AudioPacket {
    std::span<const uint8_t> bytes;
    int64_t pts;  ///< In ticks.
};

/// The packets of an encoded audio frame, spaced evenly over its duration. Without a size list the frame is one packet.
/// An empty packet keeps its place in time but is left out, and the list ends where the frame's bytes do.
std::vector<AudioPacket> SplitPackets(const MEDIA_FRAME& frame, const int* packetSizes);
