// Writing recordings, converting them and reading their metadata.
#pragma once

#include "Interface/Messages.h"
#include "Interface/Streams.h"

SC_IID(ICaptureESStream, "7524E3D0-FC36-4B88-B637-0394FDEDB84A");
/// One track of a multiplexer.
struct ICaptureESStream : IUnknown {
    /// Queues a copy of an encoded frame or a data record; tracks may be written from different threads. An audio frame
    /// may hold several packets: `packetSizes` is then their count followed by their sizes, and they are spaced evenly
    /// over the frame's duration. Otherwise it is null.
    virtual HRESULT WriteFrame(const MEDIA_FRAME* frame, const int* packetSizes) = 0;
    /// Keeps a copy.
    virtual HRESULT SetExtradata(const _EncoderExtradata* extradata) = 0;
    /// The track's own copy, or null; valid until the next SetExtradata.
    virtual HRESULT GetExtradata(_EncoderExtradata** extradata) = 0;
};

SC_IID(IESStreamPropertySetting, "1F933277-16A6-4ACD-A611-5CD23A8C208D");
struct IESStreamPropertySetting : IUnknown {
    /// Tells a track its record type.
    virtual HRESULT SetProperty(CaptureStreamPropertyEnum which, const _CaptureStreamProperty* property) = 0;
};

SC_IID(ICaptureMultiplexer, "FF2BD56F-FEDF-49C6-AE3D-146054157C5F");
/// Writes the tracks of one recording into one file.
struct ICaptureMultiplexer : IUnknown {
    /// Before Open: adds a track and stores it with a reference. `extradata` may be null.
    virtual HRESULT NewESStream(const _StreamEncodeSetting* setting, const _EncoderExtradata* extradata,
                                ICaptureESStream** out) = 0;
    virtual HRESULT GetFileFormat(uint32_t* fourcc) = 0;
    /// Creates the file, replacing an older one.
    virtual HRESULT Open() = 0;
    /// Writes all that is queued and finishes the file. E_FAIL if anything could not be written.
    virtual HRESULT Close() = 0;
};

SC_IID(ICaptureMuxerPlugin, "E2C4FDD4-CC4C-49E5-A48B-E7D6C0F7E923");
/// Sets a multiplexer up: SetOutputFormat, SetOutputFile, ConfigSetting.
struct ICaptureMuxerPlugin : IUnknown {
    /// Has no effect.
    virtual HRESULT Init() = 0;
    /// Has no effect.
    virtual HRESULT AddStreamSetting(const _StreamEncodeSetting* setting) = 0;
    virtual HRESULT SetOutputFormat(uint32_t fourcc) = 0;
    virtual HRESULT SetOutputFile(const wchar_t* path) = 0;
    /// The FFmpeg multiplexer always answers S_FALSE; a container that it cannot write shows at Open.
    virtual HRESULT ConfigSetting() = 0;
};

SC_IID(ICaptureMultiplexerMetaSetting, "6E46A5EE-2BCC-4252-9623-0B91B457FD85");
struct ICaptureMultiplexerMetaSetting : IUnknown {
    /// Before Close: appends a pair of UTF-8 texts. Null is written as empty.
    virtual HRESULT AddMetaData(const char* key, const char* value) = 0;
};

SC_IID(ILocalFileMuxerMgr, "C737C439-B481-4753-A8BD-14EEABB437B5");
/// Chooses and sets up the multiplexer for a container. Class CLSID_CLocalFileMuxerMgr.
struct ILocalFileMuxerMgr : IUnknown {
    /// Has no effect.
    virtual HRESULT Init() = 0;
    /// Has no effect.
    virtual HRESULT AddStreamSetting(const _StreamEncodeSetting* setting) = 0;
    virtual HRESULT SetOutputFile(uint32_t fourcc, const wchar_t* path) = 0;
    /// A new multiplexer with one reference: FFmpeg's for "WAV ", the QuickTime one for every other container.
    virtual HRESULT GetMultiplexer(ICaptureMultiplexer** out) = 0;
};

SC_IID(ICaptureLossConverter, "33390C47-499F-4DF6-932D-9FADCF2F45FA");
/// Copies chosen streams of a finished recording into a new file, without encoding. Class CLSID_CCaptureLossConverter.
struct ICaptureLossConverter : IUnknown {
    /// Has no effect.
    virtual HRESULT Init() = 0;
    virtual HRESULT SetInputFile(const wchar_t* path) = 0;
    /// A QuickTime input stays QuickTime; for any other, the extension chooses the container.
    virtual HRESULT SetOutputFile(const wchar_t* path) = 0;
    /// Keeps an input stream, or with 256 + k the k-th data stream; -1 drops all side data. S_FALSE outside -1 to 1023.
    virtual HRESULT SelectStream(int index) = 0;
    virtual HRESULT SetCallback(void* user, CaptureConvertCallback callback) = 0;
    /// Converts on a thread of its own, with the paths and the selection as they are now. E_FAIL while one runs.
    virtual HRESULT Start() = 0;
    /// Ends early, with a complete file. Returns after the end has been reported.
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
};

SC_IID(ICaptureMetaDataGet, "62520471-76FD-4C37-AF8F-D4E00A819389");
/// Reads the key/value pairs of a recording. Class CLSID_CCaptureMetaDataGet.
struct ICaptureMetaDataGet : IUnknown {
    /// S_FALSE if the file is no finished recording of this library, or its path one that the library does not take.
    virtual HRESULT InitWidthPath(const wchar_t* path) = 0;
    virtual int32_t GetMetaDataCount() = 0;
    /// UTF-8 texts, valid until the next InitWidthPath; the value may be null. S_FALSE for an index out of range.
    virtual HRESULT GetMetaData(int index, const char** key, const char** value) = 0;
};

/// A container and its FFmpeg muxer, as GetFFOutputFormat hands it out.
struct FFFormatEntry {
    uint32_t fourcc;
    uint32_t reserved;
    const char* muxerName;
    const char* description;
    const char* mimeType;
    const char* extensions;
    uint64_t enabled;
};
static_assert(sizeof(FFFormatEntry) == 48 && offsetof(FFFormatEntry, muxerName) == 8);
static_assert(offsetof(FFFormatEntry, mimeType) == 24 && offsetof(FFFormatEntry, enabled) == 40);
