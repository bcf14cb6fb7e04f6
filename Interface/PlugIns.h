// What an encoder or container plug-in exports. Docs/PlugIns.md shows how to write one.
#pragma once

#include "Interface/Com.h"
#include "Interface/Settings.h"

/// A video input with this duration is no picture: it asks the encoder for a packet that it still holds.
inline constexpr int32_t kDrainDuration = -101;

/// What fnEncode answers when it could not take this frame but can take the next. Any other failure ends the encoder:
/// it is called no more, and its track keeps what it gave before.
inline constexpr auto E_TRY_AGAIN = static_cast<HRESULT>(0x8000000A);

/// One encoder. Any function may be null. Calls on one handle never overlap.
struct EncoderItem {
    uint32_t fourcc;  ///< The codec. 0 ends the table.
    uint8_t reserved1[772];
    /// Opens an encoder; null on failure. For "C264" the video bitrate carries a CaptureQuality.
    void* (*fnInit)(uint32_t fourcc, const EncodeParam* param);
    /// Stores null, or a packet that stays valid until the next call. For audio it may also store a packet-size list,
    /// as ICaptureESStream::WriteFrame takes it; for video `packetSizes` is null. A null input ends the stream: it asks
    /// a hardware encoder for a packet that it still holds, and an audio encoder for the rest of its sound. Answers
    /// S_OK, E_TRY_AGAIN, or a failure after which it is not called again. A packet whose size exceeds a non-zero
    /// capacity, or whose data is null with a size, is refused.
    int32_t (*fnEncode)(void* handle, const MEDIA_FRAME* in, MEDIA_FRAME** out, int** packetSizes);
    void (*fnReserved)();
    void (*fnClose)(void* handle);
    /// Stores a one-part decoder configuration, which stays the plug-in's. Not called if there is a fnGetXPS.
    void (*fnGetVOSData)(void* handle, uint8_t** data, int* size);
    /// Stores H.264's picture, then its sequence parameter set, without start codes. They stay the plug-in's.
    void (*fnGetXPS)(void* handle, uint8_t** data1, int* size1, uint8_t** data2, int* size2);
    uint8_t reserved2[40];
};
static_assert(sizeof(EncoderItem) == 864);
static_assert(offsetof(EncoderItem, fnInit) == 776 && offsetof(EncoderItem, fnEncode) == 784);
static_assert(offsetof(EncoderItem, fnClose) == 800 && offsetof(EncoderItem, fnGetVOSData) == 808);
static_assert(offsetof(EncoderItem, fnGetXPS) == 816);

struct CodecSupportPair {
    uint32_t fourcc;   ///< The codec. 0 ends the list.
    int32_t isInline;  ///< Non-zero: the container takes raw frames and encodes them itself.
};
static_assert(sizeof(CodecSupportPair) == 8);

/// One container of the older engine. In inline mode video and audio are written from different threads.
struct FileFormatItem {
    uint32_t fourcc;  ///< The container. 0 ends the table.
    uint8_t reserved1[812];
    const CodecSupportPair* audioCodecs;  ///< Null accepts any.
    const CodecSupportPair* videoCodecs;  ///< Null accepts any.
    /// Creates the file; null on failure.
    void* (*fnCreateFile)(const wchar_t* path, const EncodeParam* param);
    int32_t (*fnWriteAudio)(void* handle, const MEDIA_FRAME* frame, const int* packetSizes);
    int32_t (*fnWriteVideo)(void* handle, const MEDIA_FRAME* frame);
    /// Finishes the file and ends the handle; negative if the file is incomplete. The last two arguments are 0.
    int32_t (*fnCloseFile)(void* handle, intptr_t, intptr_t);
    /// What the encoders' getters gave: after fnCreateFile, and again before fnCloseFile.
    void (*fnSetVOSData)(void* handle, const uint8_t* data, int size);
    void (*fnSetXPS)(void* handle, const uint8_t* data1, int size1, const uint8_t* data2, int size2);
    uint8_t reserved2[16];
};
static_assert(sizeof(FileFormatItem) == 896);
static_assert(offsetof(FileFormatItem, audioCodecs) == 816 && offsetof(FileFormatItem, videoCodecs) == 824);
static_assert(offsetof(FileFormatItem, fnCreateFile) == 832 && offsetof(FileFormatItem, fnWriteAudio) == 840);
static_assert(offsetof(FileFormatItem, fnWriteVideo) == 848 && offsetof(FileFormatItem, fnCloseFile) == 856);
static_assert(offsetof(FileFormatItem, fnSetVOSData) == 864 && offsetof(FileFormatItem, fnSetXPS) == 872);

// A plug-in defines either or both. It is never unloaded, and its tables must last as long.
SC_API const EncoderItem* GetEncoders();
SC_API const FileFormatItem* GetFileFormats();
