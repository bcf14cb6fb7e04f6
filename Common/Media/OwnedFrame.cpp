/*
 * Builds frames that carry their own memory: each factory has the constructor size the buffer,
 * then points the frame's fields into it. Pictures set their planes or bits once, while payloads
 * and sound go through Resize, which may grow the buffer and so sets the pointer again. BytesOf
 * and SamplesOf are views that own nothing.
 */
#include "Common/Media/OwnedFrame.h"

#include <algorithm>

namespace {

// Room kept behind the contents of every buffer. The capacity that Resize reports leaves it out.
constexpr size_t kSpareBytes = 512;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
constexpr uint8_t kOpaque = 255;

}  // namespace

BITMAPINFOHEADER BitmapHeader(int width, int height) {
    return {.biSize = sizeof(BITMAPINFOHEADER),
            .biWidth = width,
            .biHeight = height,
            .biPlanes = 1,
            .biBitCount = 8 * kBytesPerPixel,
            .biSizeImage = static_cast<uint32_t>(width * height * kBytesPerPixel)};
}

// Sound keeps its pointer and size in the frame's audio part, other types in the frame itself. A
// null pointer or a negative size gives an empty span.
std::span<uint8_t> BytesOf(const MEDIA_FRAME& frame) {
    const bool isAudio = frame.type == AV_STREAM_TYPE_AUDIO;
    uint8_t* const data = isAudio ? frame.audio.data : frame.data;
    const int32_t size = isAudio ? frame.audio.size : frame.size;
    if (!data || size < 0) return {};
    return {data, static_cast<size_t>(size)};
}

std::span<int16_t> SamplesOf(const MEDIA_FRAME& frame) {
    const auto bytes = BytesOf(frame);
    // An odd last byte is left out: 5 bytes make 2 samples.
    return {reinterpret_cast<int16_t*>(bytes.data()), bytes.size() / sizeof(int16_t)};
}

OwnedFrame::OwnedFrame(AV_STREAM_TYPE streamType, size_t bytes) : MEDIA_FRAME{}, m_buffer(bytes + kSpareBytes) {
    type = streamType;
    layoutTag = kLayoutAllocated;
}

OwnedFrame OwnedFrame::Yuv420(int width, int height, Alpha alpha) {
    const int chromaWidth = ChromaSize(width);
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth) * ChromaSize(height);

    // Must cover exactly the planes added below, which are filled without a bounds check.
    OwnedFrame frame(AV_STREAM_TYPE_VIDEO, (alpha == kWithAlpha ? 2 : 1) * lumaBytes + 2 * chromaBytes);
    frame.format = IMAGE_FORMAT_PLANES;
    frame.subFormat = PLANE_FORMAT_YUV420;
    frame.width = frame.pitches[0] = frame.pitches[3] = width;
    frame.height = height;
    frame.pitches[1] = frame.pitches[2] = chromaWidth;
    frame.pts = frame.dts = -1;

    uint8_t* next = frame.m_buffer.data();
    const auto addPlane = [&](int index, size_t bytes, uint8_t value) {
        frame.planes[index] = next;
        // The end of one fill is the start of the next plane, so the planes lie without gaps.
        next = std::fill_n(next, bytes, value);
    };
    addPlane(0, lumaBytes, kBlackLuma);
    // Plane 2 comes before plane 1 in memory, so readers must go by the plane pointers, not by
    // index order.
    addPlane(2, chromaBytes, kNeutralChroma);
    addPlane(1, chromaBytes, kNeutralChroma);
    if (alpha == kWithAlpha) addPlane(3, lumaBytes, kOpaque);
    return frame;
}

OwnedFrame OwnedFrame::Bitmap(int width, int height) {
    const BITMAPINFOHEADER header = BitmapHeader(width, height);
    OwnedFrame frame(AV_STREAM_TYPE_VIDEO, header.biSizeImage);
    frame.format = IMAGE_FORMAT_BITMAP;
    frame.bmiHeader = header;
    frame.bits = frame.m_buffer.data();
    return frame;
}

OwnedFrame OwnedFrame::Payload(AV_STREAM_TYPE type, std::span<const uint8_t> bytes) {
    OwnedFrame frame(type, bytes.size());
    frame.format = IMAGE_FORMAT_PAYLOAD;
    frame.Assign(bytes);
    return frame;
}

OwnedFrame OwnedFrame::Audio(int sampleRate, int channels, size_t bytes) {
    OwnedFrame frame(AV_STREAM_TYPE_AUDIO, bytes);
    frame.audio = {.sampleRate = sampleRate, .channels = channels, .bitsPerSample = kBitsPerSample};
    // Must follow the assignment above, which clears the data pointer and size.
    frame.Resize(bytes);
    return frame;
}

// A frame that already fits keeps its contents and times; otherwise a new one replaces it whole.
// Any kind but a bitmap is taken to mean planes.
void OwnedFrame::Reshape(IMAGE_FORMAT kind, int newWidth, int newHeight) {
    if (kind == IMAGE_FORMAT_BITMAP) {
        if (format == kind && bmiHeader.biWidth == newWidth && bmiHeader.biHeight == newHeight) return;
        *this = Bitmap(newWidth, newHeight);
    } else if (format != IMAGE_FORMAT_PLANES || width != newWidth || height != newHeight) {
        *this = Yuv420(newWidth, newHeight);
    }
}

void OwnedFrame::Resize(size_t bytes) {
    // The buffer grows but does not shrink: after 1000 bytes, a Resize to 200 keeps all 1512, with
    // size 200 and capacity 1000.
    if (m_buffer.size() < bytes + kSpareBytes) m_buffer.resize(bytes + kSpareBytes);
    const auto point = [&](auto& body) {
        body.data = m_buffer.data();
        body.size = static_cast<int32_t>(bytes);
        body.capacity = static_cast<int32_t>(m_buffer.size() - kSpareBytes);
    };
    type == AV_STREAM_TYPE_AUDIO ? point(audio) : point(*this);
}

// The bytes must not lie in this frame's own buffer, which Resize may move before they are copied.
void OwnedFrame::Assign(std::span<const uint8_t> bytes) {
    Resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), m_buffer.begin());
}
