#pragma once

#include "Common/Media/Ffmpeg.h"

/// Decodes pictures that each stand alone (JPEG, PNG, BMP), on the caller's thread.
class PictureDecoder {
public:
    enum OpenResult { kOpened, kNoDecoder, kNoContext, kCannotOpen, kNoFrame };

    [[nodiscard]] OpenResult Open(AVCodecID codec);

    /// The picture, valid until the next call. Null if the bytes give none, or the decoder is not open.
    const AVFrame* Decode(std::span<const uint8_t> bytes);
    const AVFrame* Decode(AVPacket& packet);

private:
    AVPtr<AVCodecContext> m_context;
    AVPtr<AVFrame> m_picture;
};
