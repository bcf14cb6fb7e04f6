/*
 * Writes a track's "stsd" box, which tells a player how to decode its samples. WriteSTSDTag opens
 * the box and branches into one video or audio entry, whose tag and fields follow from the codec
 * and, for audio, from the timescale. AAC and MP3 entries also carry an "esds" box with a bitrate
 * worked out from the sample table, so the track's samples must be in place before this runs.
 */
#include "ScreenCapture/CaptureMuxer/SampleDescription.h"

#include <algorithm>
#include <bit>

#include "Common/Media/OwnedFrame.h"

namespace {

// The length is given because a view made from the literal alone would end at its first zero and
// be empty.
constexpr std::string_view kNoTag{"\0\0\0\0", 4};
constexpr uint16_t kDataReference = 1;
constexpr uint16_t kVariableCompression = 0xFFFE;

/// Empty when the track has no parameter sets.
void WriteAVCCTag(BoxWriter& out, const Track& track) {
    const auto avcC = out.Box("avcC");
    out.Bytes(track.avcConfiguration);
}

void WriteVideoTag(BoxWriter& out, const Track& track) {
    constexpr uint32_t kNormalQuality = 0x200;
    constexpr uint32_t k72Dpi = 72 << 16;
    constexpr uint16_t kDepth = 24;
    constexpr uint16_t kNoColourTable = 0xFFFF;
    const AVCodecID codec = track.Codec();

    const auto entry = out.Box(codec == AV_CODEC_ID_H264 ? "avc1" : codec == AV_CODEC_ID_MJPEG ? "jpeg" : kNoTag);
    out.Zeros(6).U16(kDataReference);
    out.U16(0).U16(0).Text("ZRMP");  // Version, revision, vendor.
    out.U32(kNormalQuality).U32(kNormalQuality);
    out.U16(track.setting.param.width).U16(track.setting.param.height).U32(k72Dpi).U32(k72Dpi);
    out.U32(0).U16(1).Zeros(32);  // Data size, pictures in a sample, compressor name.
    out.U16(kDepth).U16(kNoColourTable);
    if (codec == AV_CODEC_ID_H264) WriteAVCCTag(out, track);
}

// Durations count timescale units, so multiplying by the timescale gives bits per second: 48000
// bytes over 96000 units at 48000 per second make 192000. A track without duration gives 0 instead
// of a division by zero.
uint32_t ComputeAvgBitrate(const Track& track) {
    const uint64_t duration = track.samples.Duration();
    return duration == 0 ? 0 : track.samples.TotalBytes() * 8 * track.Timescale() / duration;
}

enum DescriptorTag { kStreamDescriptor = 3, kDecoderDescriptor = 4, kDecoderInfoDescriptor = 5, kSyncDescriptor = 6 };
constexpr size_t kDescriptorHeaderBytes = 5;

// The length takes four bytes of 7 bits, with the high bit set on all but the last: 300 becomes 80
// 80 82 2C. The fixed width keeps every header at kDescriptorHeaderBytes.
BoxWriter& put_descr(BoxWriter& out, DescriptorTag tag, size_t length) {
    return out.U8(tag).U8(length >> 21 | 0x80).U8(length >> 14 | 0x80).U8(length >> 7 | 0x80).U8(length & 0x7F);
}

void WriteESDSTag(BoxWriter& out, const Track& track) {
    constexpr uint8_t kAacObject = 0x40;
    constexpr uint8_t kMp3Object = 0x69;
    constexpr uint8_t kAudioStream = 0x15;
    constexpr uint8_t kPredefinedSync = 2;
    const auto& info = track.decoderConfiguration;
    const size_t infoBytes = info.empty() ? 0 : kDescriptorHeaderBytes + info.size();
    const uint32_t bitrate = ComputeAvgBitrate(track);

    const auto esds = out.FullBox("esds");
    // Lengths precede their contents, so they must match what follows: 3 bytes here, 5 + 13 for
    // the decoder descriptor and 5 + 1 for the sync descriptor make 27. A 2-byte configuration
    // adds 7, for 34.
    put_descr(out, kStreamDescriptor, 27 + infoBytes).U16(track.id).U8(0);
    put_descr(out, kDecoderDescriptor, 13 + infoBytes);
    out.U8(track.Codec() == AV_CODEC_ID_AAC ? kAacObject : kMp3Object).U8(kAudioStream).U24(0);
    // The maximum comes first and is never below the average, even where the encoder overshot its
    // setting.
    out.U32(std::max<uint32_t>(bitrate, track.setting.param.audioBitrate)).U32(bitrate);
    if (!info.empty()) put_descr(out, kDecoderInfoDescriptor, info.size()).Bytes(info);
    put_descr(out, kSyncDescriptor, 1).U8(kPredefinedSync);
}

void WriteWaveTag(BoxWriter& out, const Track& track) {
    const auto wave = out.Box("wave");
    // These sizes are written by hand and include their own 4 bytes and the tag's.
    out.U32(12).Text("frma").Text("mp4a");
    out.U32(12).Text("mp4a").Text("a4pm");
    WriteESDSTag(out, track);
    out.U32(8).Text(kNoTag);
}

/// The fields of versions 0 and 1, which have 16 bits for the sample rate.
void WriteSoundFields(BoxWriter& out, const Track& track) {
    constexpr uint32_t kAacPacketSamples = 1024;
    const bool isAac = track.Codec() == AV_CODEC_ID_AAC;
    out.U16(isAac ? 1 : 0).U16(0).U32(0);  // Version, revision, vendor.
    out.U16(track.setting.param.channels).U16(kBitsPerSample).U16(kVariableCompression).U16(0);
    // The rate is 16.16 fixed point, of which this is the whole part.
    out.U16(track.Timescale()).U16(0);
    if (isAac) out.U32(kAacPacketSamples).U32(0).U32(0).U32(kBitsPerSample / 8);
}

/// The fields of version 2.
void WriteHighRateSoundFields(BoxWriter& out, const Track& track) {
    // Counts from the start of the entry, its 8-byte box header included, to the last field below;
    // a new field would change it.
    constexpr uint32_t kStructureBytes = 72;
    constexpr uint32_t kSignedAndPacked = 12;
    const bool isPcm = track.Codec() == AV_CODEC_ID_PCM_S16LE;
    out.U16(2).U16(0).U32(0);                                                      // Version, revision, vendor.
    out.U16(3).U16(kBitsPerSample).U16(kVariableCompression).U16(0).U32(1 << 16);  // Fixed, for older readers.
    out.U32(kStructureBytes).U64(std::bit_cast<uint64_t>(static_cast<double>(track.Timescale())));
    out.U32(track.setting.param.channels).U32(0x7F000000);
    out.U32(isPcm ? kBitsPerSample : 0).U32(isPcm ? kSignedAndPacked : 0);
    out.U32(0).U32(1);  // Bytes and frames in a packet.
}

std::string_view AudioTag(AVCodecID codec, bool isHighRate) {
    switch (codec) {
        case AV_CODEC_ID_AAC: return "mp4a";
        case AV_CODEC_ID_MP3: return ".mp3";
        case AV_CODEC_ID_PCM_S16LE: return isHighRate ? "lpcm" : "sowt";
        default: return kNoTag;
    }
}

void WriteAudioTag(BoxWriter& out, const Track& track) {
    // A rate of 96000 would be cut to 30464 in 16 bits.
    const bool isHighRate = track.Timescale() > UINT16_MAX;
    const auto entry = out.Box(AudioTag(track.Codec(), isHighRate));
    out.Zeros(6).U16(kDataReference);
    isHighRate ? WriteHighRateSoundFields(out, track) : WriteSoundFields(out, track);
    if (track.Codec() == AV_CODEC_ID_AAC) WriteWaveTag(out, track);
    if (track.Codec() == AV_CODEC_ID_MP3) WriteESDSTag(out, track);
}

}  // namespace

void WriteSTSDTag(BoxWriter& out, const Track& track) {
    const auto stsd = out.FullBox("stsd");
    out.U32(1);
    track.IsAudio() ? WriteAudioTag(out, track) : WriteVideoTag(out, track);
}
