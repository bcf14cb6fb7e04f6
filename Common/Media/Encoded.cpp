/*
 * Takes over what an encoder hands out. OwnedExtradata copies the configuration into its own
 * vectors and points the inherited fields at them, while SplitPackets cuts a frame into packets
 * that only view its bytes and so must not outlive them.
 */
#include "Common/Media/Encoded.h"

#include <cmath>

#include "Common/Media/OwnedFrame.h"

namespace {

/// Larger than any codec's configuration: a plug-in that says more lies, and its buffer is not that long.
constexpr int32_t kMostConfigurationBytes = 1 << 20;

}  // namespace

// The pointers and sizes are not taken over here, so a buffer that is passed over below stays
// empty instead of pointing into the source.
OwnedExtradata::OwnedExtradata(const _EncoderExtradata& source) : _EncoderExtradata{source.kind, source.recordType} {
    if (source.size1 > kMostConfigurationBytes || source.size2 > kMostConfigurationBytes) {
        kind = EXTRADATA_NONE;
        return;
    }
    if ((kind == EXTRADATA_ONE_BUFFER || kind == EXTRADATA_TWO_BUFFERS) && source.data1 && source.size1 > 0) {
        m_first.assign(source.data1, source.data1 + source.size1);
        data1 = m_first.data();
        size1 = source.size1;
    }
    if (kind == EXTRADATA_TWO_BUFFERS && source.data2 && source.size2 > 0) {
        m_second.assign(source.data2, source.data2 + source.size2);
        data2 = m_second.data();
        size2 = source.size2;
    }
}

std::vector<AudioPacket> SplitPackets(const MEDIA_FRAME& frame, const int* packetSizes) {
    std::span<const uint8_t> rest = BytesOf(frame);
    // The list begins with the number of packets, and their sizes follow.
    const int count = packetSizes ? packetSizes[0] : 1;
    if (count < 1) return {};

    // A duration of 100 in 3 packets gives a step of 33, so they start at 0, 33 and 66 after the
    // frame's pts.
    const int64_t step = std::llround(static_cast<double>(frame.duration) / count);
    std::vector<AudioPacket> packets;
    for (int i = 0; i < count; ++i) {
        const int size = packetSizes ? packetSizes[1 + i] : static_cast<int>(rest.size());
        if (size > std::ssize(rest)) break;
        if (size <= 0) continue;
        packets.push_back({rest.first(size), frame.pts + i * step});
        rest = rest.subspan(size);
    }
    return packets;
}
