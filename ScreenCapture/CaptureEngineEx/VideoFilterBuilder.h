#pragma once

#include "ScreenCapture/CaptureEngineEx/StreamFilter.h"

/// Finds the shortest way from one video stream to its encoder: pushed or pulled straight into a hardware encoder, or
/// else pulled as "YV12", through a colour converter if need be.
class VideoFilterBuilder {
public:
    VideoFilterBuilder(ICaptureStreamEx& source, const _CaptureStreamSetting& setting,
                       NLEScreenRecordingStreamType recordType, std::shared_ptr<Timeline> timeline);

    /// Without a filter if the source cannot be initialised.
    StreamFilter Build();

private:
    uint32_t& Codec() { return m_setting.encode.param.fourcc; }

    void ConfigureSource();
    void LogCrop(const char* which) const;
    void AskForColour(uint32_t fourcc);

    StreamFilter CreateDirectHWCapture();
    StreamFilter CreateVTHWCapture();
    StreamFilter CreateUnconvertedCapture();
    void ResetCaptureFormat();

    ComPtr<ICaptureStreamEx> CreateConverter(const StreamInfo& info);
    StreamFilter CreateFilter(ICaptureStreamEx& input) const;

    ICaptureStreamEx& m_source;
    _CaptureStreamSetting m_setting;
    const NLEScreenRecordingStreamType m_nRecordType;
    const std::shared_ptr<Timeline> m_pTimeline;
};
