#include "ScreenCapture/CaptureEngineEx/StreamFilter.h"

#include "Common/Media/StreamQueries.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureEngineEx/CAudioCaptureEncoder.h"
#include "ScreenCapture/CaptureEngineEx/CCursorCapture.h"
#include "ScreenCapture/CaptureEngineEx/CExtraDataEncodeFilter.h"
#include "ScreenCapture/CaptureEngineEx/VideoFilterBuilder.h"

namespace {

/// The audio encoders go no higher.
constexpr int kHighestEncodedSampleRate = 96'000;

void LogRecordType(NLEScreenRecordingStreamType type) {
    constexpr const char* kNames[] = {"UnKnown", "Desktop",  "Game Video",   "System Audio", "MicRophone Audio",
                                      "Mouse",   "Keyboard", "Webcam Video", "Mark"};
    const bool isNamed = static_cast<uint32_t>(type) < std::size(kNames);
    ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream %sadd Stream Type: %s",
            isNamed && type != RECORD_TYPE_UNKNOWN ? "" : "Warn: ", isNamed ? kNames[type] : "null");
}

template <class Filter>
StreamFilter Build(ICaptureStreamEx& source, const _StreamEncodeSetting& setting,
                   const std::shared_ptr<Timeline>& timeline) {
    const auto filter = MakeComponent<Filter>(timeline);
    filter->SetEncodeSetting(&setting);
    filter->SetInputStream(&source);
    return {filter};
}

StreamFilter BuildAudioFilter(ICaptureStreamEx& source, _StreamEncodeSetting setting,
                              const std::shared_ptr<Timeline>& timeline) {
    if (source.Init() != S_OK) return {};
    const auto info = Describe(source);
    if (info && info->sampleRate > kHighestEncodedSampleRate) setting.param.fourcc = FourCC("S16L");
    return Build<CAudioCaptureEncoder>(source, setting, timeline);
}

StreamFilter BuildDataFilter(ICaptureStreamEx& source, _StreamEncodeSetting setting,
                             const std::shared_ptr<Timeline>& timeline) {
    const auto info = source.Init() == S_OK ? Describe(source) : std::nullopt;
    setting.param.fourcc = info ? info->fourcc : 0;
    switch (setting.param.fourcc) {
        case FourCC("keyb"):
        case FourCC("mark"): return Build<CExtraDataEncodeFilter>(source, setting, timeline);
        case FourCC("mice"): return Build<CCursorCapture>(source, setting, timeline);
        default: return {};
    }
}

}  // namespace

std::optional<StreamFilter> BuildStreamFilter(IUnknown& stream, const _CaptureStreamSetting* setting,
                                              const std::shared_ptr<Timeline>& timeline) {
    const _CaptureStreamSetting copy = setting ? *setting : _CaptureStreamSetting{};
    if (setting) {
        ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream stream encode type:%d fourcc:0x%08x!!", copy.encode.type,
                copy.encode.param.fourcc);
    } else {
        ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream Warn: Capture Stream Setting is null");
    }
    const auto source = Query<ICaptureStreamEx>(&stream);
    if (!source) {
        ZRLogEx(L"[CCaptureEngineEx] AddCaptureStream Error: pCaptureStream Query Interface Ex is null");
        return std::nullopt;
    }
    const NLEScreenRecordingStreamType recordType = RecordTypeOf(&stream);
    if (Query<ICaptureStreamProperty>(&stream)) LogRecordType(recordType);

    StreamFilter built;
    switch (copy.encode.type) {
        case AV_STREAM_TYPE_AUDIO: built = BuildAudioFilter(*source, copy.encode, timeline); break;
        case AV_STREAM_TYPE_VIDEO: built = VideoFilterBuilder(*source, copy, recordType, timeline).Build(); break;
        case AV_STREAM_TYPE_DATA: built = BuildDataFilter(*source, copy.encode, timeline); break;
        default: break;
    }
    if (!built.filter) {
        ZRLogEx(L"[CCaptureEngineEx]AddCaptureStream failed!!!");
        return std::nullopt;
    }
    if (built.video) built.hostStream = ComPtr(&stream);
    built.recordType = recordType;
    built.filter->SetRecordType(recordType);
    ZRLogEx(L"[CCaptureEngineEx]AddCaptureStream successful!!!");
    return built;
}
