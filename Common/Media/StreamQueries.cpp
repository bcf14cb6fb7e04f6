#include "Common/Media/StreamQueries.h"

#include "Interface/ComPtr.h"

std::optional<StreamInfo> Describe(ICaptureStreamEx& stream) {
    StreamInfo info = DefaultStreamInfo();
    if (stream.GetStreamInfo(&info) != S_OK) return std::nullopt;
    return info;
}

SoundFormat SoundFormatOf(ICaptureStreamEx& stream) {
    const auto info = Describe(stream);
    return info ? SoundFormat{info->sampleRate, info->channels} : SoundFormat{};
}

SoundFormat SoundFormatOf(ICaptureStream& stream) {
    const StreamInfo* info = stream.GetStreamInfo();
    return info ? SoundFormat{info->sampleRate, info->channels} : SoundFormat{};
}

HRESULT SendControl(IUnknown* stream, int code, void* arg) {
    const auto control = Query<ICaptureStreamControl>(stream);
    return control ? control->Control(code, arg) : E_FAIL;
}

NLEScreenRecordingStreamType RecordTypeOf(IUnknown* stream) {
    _CaptureStreamProperty property{};
    if (const auto properties = Query<ICaptureStreamProperty>(stream)) {
        properties->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, &property);
    }
    return property.recordType;
}

HRESULT AnswerRecordType(NLEScreenRecordingStreamType type, CaptureStreamPropertyEnum which,
                         _CaptureStreamProperty* property) {
    if (which != CAPTURESTREAM_PROPERTY_RECORD_TYPE || !property) return E_FAIL;
    property->recordType = type;
    return S_OK;
}
