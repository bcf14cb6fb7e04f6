#pragma once

#include "Common/Media/Scaler.h"

/// How to read a picture of the stream that `info` describes. Incomplete if the frame is not what the stream claims.
PictureView ViewOfSource(const MEDIA_FRAME& frame, const StreamInfo& info, NLEScreenRecordingStreamType recordType);

/// A picture in one packed RGB format, at the size of what was last copied into it.
class RgbCopy {
public:
    explicit RgbCopy(AVPixelFormat format) : m_format(format) {}

    /// False if the source cannot be read.
    [[nodiscard]] bool CopyFrom(const PictureView& source);
    const AVFrame& Frame() const { return *m_frame; }

private:
    const AVPixelFormat m_format;
    AVPtr<AVFrame> m_frame = NewFrame();
    Scaler m_scaler;
};
