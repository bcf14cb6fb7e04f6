// What every consumer asks of a stream, whichever of its faces it holds.
#pragma once

#include <optional>

#include "Common/Media/SoundFormat.h"
#include "Interface/Streams.h"

/// The stream's description, or nothing if it does not answer S_OK.
std::optional<StreamInfo> Describe(ICaptureStreamEx& stream);

/// The format that an audio stream says it has; not valid if it says none.
SoundFormat SoundFormatOf(ICaptureStreamEx& stream);
SoundFormat SoundFormatOf(ICaptureStream& stream);

/// Sends a control code. E_FAIL if the stream is null or takes none.
HRESULT SendControl(IUnknown* stream, int code, void* arg = nullptr);

/// RECORD_TYPE_UNKNOWN if the stream is null or does not say.
NLEScreenRecordingStreamType RecordTypeOf(IUnknown* stream);

/// The GetProperty of a source whose only property is its record type.
HRESULT AnswerRecordType(NLEScreenRecordingStreamType type, CaptureStreamPropertyEnum which,
                         _CaptureStreamProperty* property);

/// Stores `value` through an out-parameter. E_FAIL if that is null.
template <class T, class Value>
HRESULT Answer(T* out, const Value& value) {
    if (!out) return E_FAIL;
    *out = value;
    return S_OK;
}
