// The records that say how a stream is to be encoded.
#pragma once

#include "Interface/Frames.h"

enum CaptureQuality : int32_t {
    CAPTURE_QUALITY_NORMAL = 0,
    CAPTURE_QUALITY_LOWER = 1,
    CAPTURE_QUALITY_HIGHER = 2,
};

struct MediaEncodeParam {
    uint32_t fourcc;  ///< The codec.
    union {
        int32_t width;  ///< 0 takes the stream's own size.
        int32_t sampleRate;
    };
    union {
        int32_t height;
        int32_t channels;
    };
    int32_t audioBitrate;
    double frameRate;  ///< 0 or less means 30.
    int32_t videoBitrate;
    uint8_t reserved[6220];
};
static_assert(sizeof(MediaEncodeParam) == 6248);
static_assert(offsetof(MediaEncodeParam, width) == 4 && offsetof(MediaEncodeParam, height) == 8);
static_assert(offsetof(MediaEncodeParam, audioBitrate) == 12 && offsetof(MediaEncodeParam, frameRate) == 16);
static_assert(offsetof(MediaEncodeParam, videoBitrate) == 24);

/// Passes between engine, encode filters and multiplexers, and is stored as it is in the recovery index.
struct _StreamEncodeSetting {
    AV_STREAM_TYPE type;
    int32_t reserved;
    MediaEncodeParam param;
};
static_assert(sizeof(_StreamEncodeSetting) == 6256 && offsetof(_StreamEncodeSetting, param) == 8);

/// What the host gives the engine with each stream. All but `encode` is for video.
struct _CaptureStreamSetting {
    _StreamEncodeSetting encode;
    tagRECT crop;
    int32_t screenId;   ///< The index of the display.
    float scaleFactor;  ///< Applied when it lies between 0.01 and 2.
    CaptureQuality quality;
    int32_t keepCrop;  ///< 0 lets the engine round the crop down to an even size.
    uint8_t reserved[4064];
};
static_assert(sizeof(_CaptureStreamSetting) == 10352);
static_assert(offsetof(_CaptureStreamSetting, crop) == 6256 && offsetof(_CaptureStreamSetting, screenId) == 6272);
static_assert(offsetof(_CaptureStreamSetting, scaleFactor) == 6276 && offsetof(_CaptureStreamSetting, quality) == 6280);
static_assert(offsetof(_CaptureStreamSetting, keepCrop) == 6284);

/// What plug-ins receive, and what the host gives the older engine.
struct EncodeParam {
    MediaEncodeParam video;
    MediaEncodeParam audio;
    uint8_t reserved1[2104];
    int32_t hostWord;  ///< Copied, never interpreted.
    int32_t noAudio;
    int32_t reserved2;
    uint32_t fileFormat;  ///< The container.
    uint8_t reserved3[58040];
};
static_assert(sizeof(EncodeParam) == 72656);
static_assert(offsetof(EncodeParam, audio) == 6248 && offsetof(EncodeParam, hostWord) == 14600);
static_assert(offsetof(EncodeParam, noAudio) == 14604 && offsetof(EncodeParam, fileFormat) == 14612);

enum ExtradataKind : int32_t {
    EXTRADATA_NONE = 0,
    EXTRADATA_TWO_BUFFERS = 1,  ///< H.264: the picture, then the sequence parameter set, without start codes.
    EXTRADATA_ONE_BUFFER = 2,   ///< One decoder configuration, such as AAC's audio specific configuration.
};

/// What a decoder needs before the first packet. Receivers copy the buffers.
struct _EncoderExtradata {
    ExtradataKind kind;
    NLEScreenRecordingStreamType recordType;
    uint8_t* data1;
    int32_t size1;
    int32_t reserved1;
    uint8_t* data2;
    int32_t size2;
    uint8_t reserved2[4068];
};
static_assert(sizeof(_EncoderExtradata) == 4104);
static_assert(offsetof(_EncoderExtradata, data1) == 8 && offsetof(_EncoderExtradata, size1) == 16);
static_assert(offsetof(_EncoderExtradata, data2) == 24 && offsetof(_EncoderExtradata, size2) == 32);
