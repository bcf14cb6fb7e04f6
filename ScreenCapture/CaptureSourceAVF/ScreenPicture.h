#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"
#include "Interface/Companions.h"
#include "Interface/Exports.h"

/// The kind of picture that a pixel format names, if a capture object can deliver it.
std::optional<CSCaptureFrameType> FrameTypeOf(uint32_t fourcc);
uint32_t FourCCOf(CSCaptureFrameType type);

/// A capture record, seen as a frame that points into the same pixels.
MEDIA_FRAME FrameOf(const _CSCaptureFrame& record);
PixelBuffer PixelBufferOf(const _CSCaptureFrame& record);

/// A capture record together with the buffer that it points into.
class ScreenPicture : public _CSCaptureFrame {
public:
    ScreenPicture() : _CSCaptureFrame{} {}

    /// Lays the planes out back to back and without padding; an odd size rounds the chroma up. The buffer only grows.
    void Shape(CSCaptureFrameType frameType, IppiSize size);

private:
    OwnedFrame m_buffer;
};

/// Pictures lent to a borrower each for as long as it holds the loan, and then given back to be filled again. A picture
/// is made when no other is free, so the pool holds as many as loans overlap, and each keeps its buffer. Any thread.
class ScreenPicturePool {
    struct GiveBack {
        ScreenPicturePool* pool;
        void operator()(ScreenPicture* picture) const { pool->TakeBack(picture); }
    };

public:
    using Loan = std::unique_ptr<ScreenPicture, GiveBack>;

    /// The pool outlives the loan.
    Loan Lend();

private:
    void TakeBack(ScreenPicture* picture);

    CCritical m_lock;
    std::vector<std::unique_ptr<ScreenPicture>> m_free GUARDED_BY(m_lock);
};
