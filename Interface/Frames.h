// The records in which pictures, sound and data travel, and the description of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

/// Time stamps and durations count ticks of 100 ns.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMillisecond = 10'000;
inline constexpr int64_t kNanosecondsPerTick = 100;

enum AV_STREAM_TYPE : int32_t {
    AV_STREAM_TYPE_DATA = 0,  ///< Mouse, keyboard and marker records.
    AV_STREAM_TYPE_VIDEO = 2,
    AV_STREAM_TYPE_AUDIO = 3,
    AV_STREAM_TYPE_IMAGE = 6,  ///< One image of a click animation.
};

/// The kind of a video frame: which members of MEDIA_FRAME hold its body.
enum IMAGE_FORMAT : int32_t {
    IMAGE_FORMAT_BITMAP = 0,        ///< bmiHeader, bits
    IMAGE_FORMAT_PLANES = 1,        ///< subFormat, planes, width, height, pitches
    IMAGE_FORMAT_PAYLOAD = 2,       ///< data, size, capacity
    IMAGE_FORMAT_PIXEL_BUFFER = 3,  ///< pixelBuffer
};

enum PLANE_FORMAT : int32_t {
    PLANE_FORMAT_YUV420 = 2,  ///< Y, Cb and Cr planes. With the first plane alone: packed 4:2:2.
    PLANE_FORMAT_NV12 = 3,    ///< A Y plane, and a plane of Cb, Cr pairs.
};

/// What a stream records.
enum NLEScreenRecordingStreamType : int32_t {
    RECORD_TYPE_UNKNOWN = 0,
    RECORD_TYPE_DESKTOP = 1,
    RECORD_TYPE_GAME = 2,
    RECORD_TYPE_SYSTEM_AUDIO = 3,
    RECORD_TYPE_MICROPHONE = 4,
    RECORD_TYPE_MOUSE = 5,
    RECORD_TYPE_KEYBOARD = 6,
    RECORD_TYPE_WEBCAM = 7,
    RECORD_TYPE_MARK = 8,
};

enum EAudioDeviceType : int32_t {
    AUDIO_DEVICE_OUTPUT = 0,  ///< What the system plays, heard through a recorder device.
    AUDIO_DEVICE_INPUT = 1,   ///< A microphone.
};

/// In screen points; all zero means no crop. Right and bottom are inclusive, except for the older engine.
struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    friend constexpr bool operator==(const tagRECT&, const tagRECT&) = default;
};
static_assert(sizeof(tagRECT) == 16);

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

/// A screen picture where the display delivered it, top row first. Valid only during the call that passes it.
struct PixelBuffer {
    uint32_t fourcc;  ///< "NV12" (two planes), "YV12" (Y, Cb, Cr), "BGRA" or "YUV2" (one plane).
    int32_t width;
    int32_t height;
    int32_t planeCount;
    const uint8_t* planes[3];
    int32_t pitches[3];
};
static_assert(sizeof(PixelBuffer) == 56 && offsetof(PixelBuffer, planes) == 16 && offsetof(PixelBuffer, pitches) == 40);

/// Interleaved signed 16-bit samples, or the packets that an encoder made of them.
struct AudioFrame {
    int32_t sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
    int32_t reserved;
    uint8_t* data;
    int32_t size;      ///< In bytes.
    int32_t capacity;  ///< In bytes.
};
static_assert(sizeof(AudioFrame) == 32 && offsetof(AudioFrame, data) == 16 && offsetof(AudioFrame, size) == 24);

inline constexpr int32_t kLayoutInPlace = 0;    ///< MEDIA_FRAME::layoutTag of a frame built around borrowed bytes.
inline constexpr int32_t kLayoutAllocated = 1;  ///< MEDIA_FRAME::layoutTag of a frame with a buffer of its own.
inline constexpr uint32_t kKeyFrame = 1;        ///< In MEDIA_FRAME::flags.

/// One picture, block of sound, encoded packet or data record.
__extension__ struct MEDIA_FRAME {
    AV_STREAM_TYPE type;
    int32_t layoutTag;
    union {
        struct {  // Video, image and data frames
            IMAGE_FORMAT format;
            int32_t reserved1;
            union {
                struct {
                    PLANE_FORMAT subFormat;
                    int32_t reserved2;
                    uint8_t* planes[4];  ///< Y (or packed pixels), Cb, Cr, alpha.
                    int32_t width;
                    int32_t height;
                    int32_t pitches[4];
                };
                struct {
                    BITMAPINFOHEADER bmiHeader;
                    uint8_t* bits;
                };
                struct {  // Data frames too
                    uint8_t* data;
                    int32_t size;
                    int32_t capacity;
                };
                struct {
                    const PixelBuffer* pixelBuffer;
                    const PixelBuffer* encoderPixelBuffer;  ///< Where an encoder plug-in finds it instead.
                };
            };
            uint32_t flags;
            uint8_t reserved3[28];
        };
        AudioFrame audio;  // Audio frames
    };
    int64_t pts;
    int64_t dts;
    int32_t duration;
};
static_assert(sizeof(MEDIA_FRAME) == 136);
static_assert(offsetof(MEDIA_FRAME, layoutTag) == 4 && offsetof(MEDIA_FRAME, format) == 8);
static_assert(offsetof(MEDIA_FRAME, audio) == 8);
static_assert(offsetof(MEDIA_FRAME, bmiHeader) == 16 && offsetof(MEDIA_FRAME, bits) == 56);
static_assert(offsetof(MEDIA_FRAME, subFormat) == 16 && offsetof(MEDIA_FRAME, planes) == 24);
static_assert(offsetof(MEDIA_FRAME, width) == 56 && offsetof(MEDIA_FRAME, height) == 60);
static_assert(offsetof(MEDIA_FRAME, pitches) == 64 && offsetof(MEDIA_FRAME, flags) == 80);
static_assert(offsetof(MEDIA_FRAME, data) == 16 && offsetof(MEDIA_FRAME, size) == 24);
static_assert(offsetof(MEDIA_FRAME, capacity) == 28);
static_assert(offsetof(MEDIA_FRAME, pixelBuffer) == 16 && offsetof(MEDIA_FRAME, encoderPixelBuffer) == 24);
static_assert(offsetof(MEDIA_FRAME, pts) == 112 && offsetof(MEDIA_FRAME, dts) == 120);
static_assert(offsetof(MEDIA_FRAME, duration) == 128);

/// Encoded sound with its packet-size list: a count, then the sizes of that many packets stored back to back.
struct AUDIO_FRAME {
    MEDIA_FRAME frame;
    int32_t* packetSizes;
};
static_assert(sizeof(AUDIO_FRAME) == 144 && offsetof(AUDIO_FRAME, packetSizes) == 136);

struct VideoInfo {
    double bitRate;
    int32_t timeScale;
    int32_t reserved1;
    int32_t width;
    int32_t height;
    double frameRate;  ///< 0 if the stream does not say.
    int32_t frameRateScale;
    uint8_t reserved2[20];
};
static_assert(sizeof(VideoInfo) == 56 && offsetof(VideoInfo, width) == 16 && offsetof(VideoInfo, frameRate) == 24);

/// StreamInfo::orientation of a stream whose pictures are stored top row first.
inline constexpr int32_t kTopRowFirst = 888888;

/// What a stream delivers. Callers of GetStreamInfo start from DefaultStreamInfo().
struct StreamInfo {
    AV_STREAM_TYPE type;
    int32_t preset1;
    int32_t reserved1;
    uint32_t fourcc;
    int32_t preset2;
    wchar_t formatName[64];
    wchar_t formatName2[64];
    uint8_t reserved2[516];
    VideoInfo vidInfo;     ///< The delivered picture, in pixels.
    VideoInfo vidInfoSrc;  ///< The captured area, in screen points.
    uint8_t reserved3[16];
    int32_t sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
    uint8_t reserved4[36];
    int32_t preset3;
    int32_t preset4;
    uint8_t reserved5[36];
    int32_t preset5;
    uint8_t reserved6[64];
    EAudioDeviceType deviceType;
    int32_t orientation;
    uint8_t reserved7[32];
};
static_assert(sizeof(StreamInfo) == 1376);
static_assert(offsetof(StreamInfo, preset1) == 4 && offsetof(StreamInfo, fourcc) == 12);
static_assert(offsetof(StreamInfo, preset2) == 16);
static_assert(offsetof(StreamInfo, formatName) == 20 && offsetof(StreamInfo, formatName2) == 276);
static_assert(offsetof(StreamInfo, vidInfo) == 1048 && offsetof(StreamInfo, vidInfoSrc) == 1104);
static_assert(offsetof(StreamInfo, sampleRate) == 1176 && offsetof(StreamInfo, bitsPerSample) == 1184);
static_assert(offsetof(StreamInfo, preset3) == 1224 && offsetof(StreamInfo, preset5) == 1268);
static_assert(offsetof(StreamInfo, deviceType) == 1336 && offsetof(StreamInfo, orientation) == 1340);

/// All zero but for five words that streams may expect to find set. The library itself reads none of them.
constexpr StreamInfo DefaultStreamInfo() {
    StreamInfo info{};
    info.preset1 = info.preset2 = info.preset5 = -1;
    info.preset3 = info.preset4 = 2;
    return info;
}
