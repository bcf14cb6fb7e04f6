/*
 * Defines how the picture types are laid out in memory and named by FourCC, and presents a capture
 * record as the other frame structures without copying pixels. Shape prepares a picture's buffer
 * and record for one type and size. The pool hands such pictures out and takes them back through
 * the loan's deleter, so a buffer that has grown is used again.
 */
#include "ScreenCapture/CaptureSourceAVF/ScreenPicture.h"

#include <algorithm>
#include <array>

#include "Interface/FourCC.h"

namespace {

constexpr int kMaxPlanes = 3;

/// By CSCaptureFrameType.
constexpr std::array kFourCCs = {FourCC("NV12"), FourCC("BGRA"), FourCC("YV12"), FourCC("YUV2")};

/// 0 for a plane that the type does not have.
std::array<int, kMaxPlanes> RowBytes(CSCaptureFrameType type, int width) {
    // An odd width rounds up: 5 pixels make 3 pairs, so an NV12 picture has rows of 5 and 6 bytes,
    // and a 2VUY picture rows of 12.
    const int pairs = ChromaSize(width);
    switch (type) {
        case CS_FRAME_NV12: return {width, 2 * pairs};
        case CS_FRAME_YV12: return {width, pairs, pairs};
        case CS_FRAME_2VUY: return {4 * pairs};
        default: return {kBytesPerPixel * width};
    }
}

int PlanesInUse(const _CSCaptureFrame& record) {
    // Shape gives BGRA and 2VUY a plane count of 0, yet their pixels are in planes[0].
    return std::max(record.planeCount, 1);
}

}  // namespace

std::optional<CSCaptureFrameType> FrameTypeOf(uint32_t fourcc) {
    const auto found = std::ranges::find(kFourCCs, fourcc);
    if (found == kFourCCs.end()) return std::nullopt;
    // The position in the table is the enum's value, here and in FourCCOf. A new type needs its
    // entry at the matching place in kFourCCs.
    return static_cast<CSCaptureFrameType>(found - kFourCCs.begin());
}

uint32_t FourCCOf(CSCaptureFrameType type) {
    // There is no range check, so `type` must be one of the enum's values.
    return kFourCCs[type];
}

MEDIA_FRAME FrameOf(const _CSCaptureFrame& record) {
    MEDIA_FRAME frame{};
    frame.type = AV_STREAM_TYPE_VIDEO;
    frame.layoutTag = kLayoutAllocated;
    if (record.type == CS_FRAME_BGRA) {
        frame.format = IMAGE_FORMAT_BITMAP;
        frame.bmiHeader = BitmapHeader(record.width, record.height);
        frame.bmiHeader.biPlanes = 0;
        frame.bits = record.planes[0];
        return frame;
    }
    frame.format = IMAGE_FORMAT_PLANES;
    frame.subFormat = record.type == CS_FRAME_NV12 ? PLANE_FORMAT_NV12 : PLANE_FORMAT_YUV420;
    frame.width = record.width;
    frame.height = record.height;
    // Planes beyond those in use stay null, with a pitch of 0, from the initialization of `frame`.
    std::copy_n(record.planes, PlanesInUse(record), frame.planes);
    std::copy_n(record.pitches, PlanesInUse(record), frame.pitches);
    return frame;
}

PixelBuffer PixelBufferOf(const _CSCaptureFrame& record) {
    PixelBuffer buffer{FourCCOf(record.type), record.width, record.height, PlanesInUse(record)};
    std::copy_n(record.planes, buffer.planeCount, buffer.planes);
    std::copy_n(record.pitches, buffer.planeCount, buffer.pitches);
    return buffer;
}

void ScreenPicture::Shape(CSCaptureFrameType frameType, IppiSize size) {
    const auto rowBytes = RowBytes(frameType, size.width);
    const auto bytesOf = [&](int plane) {
        return static_cast<size_t>(rowBytes[plane]) * (plane == 0 ? size.height : ChromaSize(size.height));
    };
    // Resizing may move the buffer, so it comes before its address is stored below. NV12 at 5x3
    // needs 5 * 3 + 6 * 2 = 27 bytes; the absent third plane adds 0.
    m_buffer.Resize(bytesOf(0) + bytesOf(1) + bytesOf(2));

    _CSCaptureFrame& record = *this;
    // Assigning the whole record clears what an earlier shape left behind, such as pointers to
    // planes that the new type lacks.
    record = {.type = frameType, .planes = {m_buffer.data}, .width = size.width, .height = size.height};
    std::ranges::copy(rowBytes, pitches);
    planeCount = frameType == CS_FRAME_YV12 ? 3 : frameType == CS_FRAME_NV12 ? 2 : 0;
    // Each plane begins where the one before it ends, and the last step also stores the end of the
    // pixels. For NV12 at 5x3, planes[1] is at byte 15 and planes[2] at 27, so `planes` needs one
    // entry more than planeCount.
    for (int plane = 0; plane < planeCount; ++plane) planes[plane + 1] = planes[plane] + bytesOf(plane);
}

ScreenPicturePool::Loan ScreenPicturePool::Lend() {
    std::unique_ptr<ScreenPicture> picture;
    {
        // The lock covers just the list. A new picture is made after it is released, so other
        // borrowers do not wait for that.
        const CSingleLock lock(m_lock);
        if (!m_free.empty()) {
            picture = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!picture) picture = std::make_unique<ScreenPicture>();
    // From here the loan owns the picture, and its deleter calls TakeBack on this pool instead of
    // freeing it.
    return Loan(picture.release(), GiveBack{this});
}

void ScreenPicturePool::TakeBack(ScreenPicture* picture) {
    std::unique_ptr<ScreenPicture> owned(picture);
    const CSingleLock lock(m_lock);
    // The picture keeps its old record and pixels until the next borrower shapes it.
    m_free.push_back(std::move(owned));
}
