/*
 * Copies one frame into another that the caller supplies, as a block of bytes or plane by plane,
 * depending on the layout tag. The header goes first and carries the tag, so with it the tags
 * agree; without it, frames of different layouts are left alone. A part that cannot be copied is
 * skipped without a report.
 */
#include <algorithm>
#include <new>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Exports.h"

namespace {

constexpr int32_t kPayloadHeadroom = 1024;

void CopyHeader(MEDIA_FRAME& target, const MEDIA_FRAME& source) {
    target.layoutTag = source.layoutTag;
    target.format = source.format;
    target.flags = source.flags;
    target.pts = source.pts;
    target.dts = source.dts;
    target.duration = source.duration;
}

void CopyPayload(MEDIA_FRAME& target, const MEDIA_FRAME& source) {
    // The upper bound keeps the size plus the headroom within int32_t.
    if (source.size < 0 || source.size > INT32_MAX - kPayloadHeadroom || (source.size > 0 && !source.data)) return;
    // A buffer that is large enough is used again. Otherwise 5000 bytes get one of 6024, which
    // then also takes somewhat larger payloads.
    if (target.capacity < source.size || (!target.data && source.size > 0)) {
        // The buffer is the caller's, in a plain record, so no wrapper can own it.
        auto* const larger = new (std::nothrow) uint8_t[source.size + kPayloadHeadroom]();
        if (!larger) return;
        // Freed only once the larger buffer exists, so a failed allocation leaves the target with
        // its old one. That must come from new[].
        delete[] target.data;
        target.data = larger;
        target.capacity = source.size + kPayloadHeadroom;
    }
    std::copy_n(source.data, source.size, target.data);
    target.size = source.size;
    target.format = IMAGE_FORMAT_PAYLOAD;
}

void CopyPlane(const MEDIA_FRAME& target, const MEDIA_FRAME& source, int plane, int pitchIndex, ptrdiff_t rows) {
    uint8_t* const to = target.planes[plane];
    const uint8_t* const from = source.planes[plane];
    const ptrdiff_t toPitch = target.pitches[pitchIndex];
    const ptrdiff_t fromPitch = source.pitches[pitchIndex];
    // Pitches of 1920 and 2048 copy 1920 bytes a row, so neither side's row is overrun.
    const ptrdiff_t rowBytes = std::min(toPitch, fromPitch);
    if (!to || !from || rowBytes <= 0) return;

    // With equal pitches the rows lie alike in both, so one copy takes them all, padding included.
    if (toPitch == fromPitch) {
        std::copy_n(from, rowBytes * rows, to);
    } else {
        for (ptrdiff_t y = 0; y < rows; ++y) std::copy_n(from + y * fromPitch, rowBytes, to + y * toPitch);
    }
}

void CopyPlanes(const MEDIA_FRAME& target, const MEDIA_FRAME& source) {
    // A source that does not say its height is taken to have the target's.
    const int rows = source.height > 0 ? std::min(target.height, source.height) : target.height;
    if (rows <= 0 || rows > kMaxPictureSide) return;
    CopyPlane(target, source, 0, 0, rows);
    CopyPlane(target, source, 1, 1, ChromaSize(rows));
    CopyPlane(target, source, 2, 2, ChromaSize(rows));
    CopyPlane(target, source, 3, 0, rows);  // Alpha has the pitch of the luma.
}

}  // namespace

void CopyVideoFrame(MEDIA_FRAME* dst, const MEDIA_FRAME* src, int copyHeader) {
    if (!dst || !src || dst == src) return;
    if (copyHeader) CopyHeader(*dst, *src);
    if (dst->layoutTag != src->layoutTag) return;
    if (src->layoutTag == kLayoutInPlace) CopyPayload(*dst, *src);
    if (src->layoutTag == kLayoutAllocated) CopyPlanes(*dst, *src);
}
