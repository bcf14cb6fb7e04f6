#pragma once

#include <span>
#include <vector>

#include "Interface/Frames.h"

inline constexpr int kBytesPerPixel = 4;   ///< Of a "BGRA" picture.
inline constexpr int kBitsPerSample = 16;  ///< Of all sound between components.

/// No picture is wider or higher than this, so that its bytes can be counted in 32 bits.
inline constexpr int kMaxPictureSide = 16384;

constexpr bool IsPictureSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

/// The width or height of the chroma planes of a 4:2:0 picture.
constexpr int ChromaSize(int lumaSize) {
    return (lumaSize + 1) / 2;
}

/// The header of a picture with 32 bits a pixel, no padding and the top row first.
BITMAPINFOHEADER BitmapHeader(int width, int height);

/// The bytes of a payload, data or audio frame. None if it has no buffer or a negative size.
std::span<uint8_t> BytesOf(const MEDIA_FRAME& frame);
/// The samples of an audio frame.
std::span<int16_t> SamplesOf(const MEDIA_FRAME& frame);

/// A frame together with the buffer that it points into. The buffer has room to spare for vector code that runs over.
class OwnedFrame : public MEDIA_FRAME {
public:
    OwnedFrame() : MEDIA_FRAME{} {}
    OwnedFrame(OwnedFrame&&) = default;
    OwnedFrame& operator=(OwnedFrame&&) = default;

    enum Alpha { kNoAlpha, kWithAlpha };

    /// A black 4:2:0 picture, unstamped (-1), without padding and in the order of "YV12": Y, Cr, Cb, then any alpha.
    /// The size must satisfy IsPictureSize.
    static OwnedFrame Yuv420(int width, int height, Alpha alpha = kNoAlpha);
    /// A "BGRA" picture of zeros. The size must satisfy IsPictureSize.
    static OwnedFrame Bitmap(int width, int height);
    /// A copy of an encoded video packet or a data record.
    static OwnedFrame Payload(AV_STREAM_TYPE type, std::span<const uint8_t> bytes = {});
    /// Silence.
    static OwnedFrame Audio(int sampleRate, int channels, size_t bytes);

    /// Makes this a Bitmap or, for any other `kind`, a Yuv420 picture of that size, unless it is one already.
    void Reshape(IMAGE_FORMAT kind, int newWidth, int newHeight);

    /// Sets the size of a payload or audio frame. Its bytes stay, and the buffer only ever grows.
    void Resize(size_t bytes);
    /// Replaces the bytes of a payload or audio frame.
    void Assign(std::span<const uint8_t> bytes);

private:
    OwnedFrame(AV_STREAM_TYPE streamType, size_t bytes);

    std::vector<uint8_t> m_buffer;
};
