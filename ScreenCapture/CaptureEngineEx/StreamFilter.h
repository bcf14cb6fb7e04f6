// Building the encode filter for one of the host's streams.
#pragma once

#include <optional>

#include "ScreenCapture/CaptureEngineEx/CVideoCaptureEncoder.h"

/// One stream of a recording.
struct StreamFilter {
    ComPtr<CaptureEngineEx::CCaptureBase> filter;
    NLEScreenRecordingStreamType recordType = RECORD_TYPE_UNKNOWN;

    // For video only.
    ComPtr<CVideoCaptureEncoder> video;              ///< The same object as `filter`.
    ComPtr<IUnknown> hostStream;                     ///< By which the host asks for a snapshot.
    ComPtr<ICaptureStreamPushFrameRegister> pusher;  ///< In push mode. It holds the filter until it is told not to.

    ComPtr<IUnknown> source;  ///< The identity of the host's stream.
};

/// Sets `stream` up as `setting` says, initialises it, and builds its filter with any converter that it needs. Nothing,
/// with a log line, if it cannot be recorded.
std::optional<StreamFilter> BuildStreamFilter(IUnknown& stream, const _CaptureStreamSetting* setting,
                                              const std::shared_ptr<Timeline>& timeline);
