// Real encoded packets, straight from libavcodec, to give to a multiplexer.
#pragma once

#include "Common/Media/Encoded.h"
#include "Interface/ComPtr.h"
#include "Interface/Files.h"
#include "Interface/FourCC.h"
#include "Tests/Support/Files.h"

/// Times are in ticks.
struct EncodedPacket {
    Bytes bytes;
    int64_t pts = 0;
    int64_t dts = 0;
    int32_t duration = 0;
    bool isKey = true;
};

struct EncodedStream {
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    static constexpr int kFrameRate = 25;
    static constexpr double kToneFrequency = 440;
    static constexpr double kToneLevel = 0.5;

    /// "C264" (with start codes, a key frame in ten) or "MJPG": a moving pattern. The first dts is 0.
    static EncodedStream Video(uint32_t fourcc, int pictures, int bFrames = 0);
    /// "AAC ", "MP3 " or "S16L": a tone. The first dts is 0.
    static EncodedStream Audio(uint32_t fourcc, double seconds, int sampleRate = 48000, int channels = 2);
    /// "keyb", "mark" or "mice": these records, one every 100 ms from 0.
    static EncodedStream Data(uint32_t fourcc, NLEScreenRecordingStreamType type,
                              const std::vector<std::string>& records);

    /// Gives the multiplexer a track for this stream. Throws if it refuses.
    ComPtr<ICaptureESStream> AddTo(ICaptureMultiplexer& multiplexer) const;
    /// Writes a packet as a frame of this stream's type.
    HRESULT Write(ICaptureESStream& track, const EncodedPacket& packet) const;

    _StreamEncodeSetting setting{};
    OwnedExtradata extradata;
    std::vector<EncodedPacket> packets;
};

using EncodedStreams = std::vector<const EncodedStream*>;

/// Adds a track for each stream, opens the multiplexer and writes all packets in the order of their dts. It is left
/// open. Throws if a step fails.
void WriteStreams(ICaptureMultiplexer& multiplexer, const EncodedStreams& streams);
