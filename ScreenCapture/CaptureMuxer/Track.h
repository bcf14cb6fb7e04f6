#pragma once

#include "Common/Media/Ffmpeg.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureMuxer/SampleTable.h"

/// An audio or video track: all that its "trak" box says.
struct Track {
    uint32_t id;
    const _StreamEncodeSetting& setting;
    const SampleTable& samples;
    std::vector<uint8_t> avcConfiguration;      ///< The body of "avcC".
    std::vector<uint8_t> decoderConfiguration;  ///< For "esds".

    bool IsAudio() const { return setting.type == AV_STREAM_TYPE_AUDIO; }
    AVCodecID Codec() const { return static_cast<AVCodecID>(CodecFourCC_2_CodecID(setting.param.fourcc)); }
    int Timescale() const { return TimescaleOf(setting); }
    /// Rounded up.
    uint64_t DurationInTicks() const {
        return av_rescale_rnd(samples.PresentationEnd(), kTicksPerSecond, Timescale(), AV_ROUND_UP);
    }

    /// The units in a second of a stream's track.
    static int TimescaleOf(const _StreamEncodeSetting& stream) {
        return stream.type == AV_STREAM_TYPE_AUDIO ? stream.param.sampleRate : kTicksPerSecond;
    }
};
