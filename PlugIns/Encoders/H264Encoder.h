#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/Scaler.h"
#include "Interface/Settings.h"

/// H.264 through libx264. It holds nothing back: each picture gives its own packet at once.
class H264Encoder {
public:
    /// An odd width or height is rounded down, since 4:2:0 has no such size. Returns 0 or FFmpeg's error.
    [[nodiscard]] int Open(const MediaEncodeParam& param);

    /// The picture's packet, valid until the next call; null on failure. A 4:2:0 picture of the encode size is read
    /// where it lies. Any other is converted and scaled first.
    MEDIA_FRAME* Encode(const MEDIA_FRAME& picture);
    /// FFmpeg's error of the last Encode, or 0.
    int Error() const { return m_nError; }

    /// NAL units without start codes.
    std::span<uint8_t> SequenceParameterSet() const;
    std::span<uint8_t> PictureParameterSet() const;

private:
    PictureView Fit(PictureView picture);
    bool Compress(const PictureView& picture, bool forceKey);

    AVPtr<AVCodecContext> m_context;
    AVPtr<AVFrame> m_input = NewFrame();
    AVPtr<AVPacket> m_packet = NewPacket();
    Scaler m_scaler;
    std::optional<OwnedFrame> m_converted;
    MEDIA_FRAME m_output{.type = AV_STREAM_TYPE_VIDEO, .layoutTag = kLayoutInPlace};
    int64_t m_pictureCount = 0;
    int64_t m_lastKeyTime = 0;
    int m_nError = 0;
};
