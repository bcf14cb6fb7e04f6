// The engines, which turn streams into a recording, and the preview player.
#pragma once

#include "Interface/Files.h"

SC_IID(ICaptureEngineEx, "0E486A5F-7120-4AC7-BF1F-2BAF30D21146");
/// Records a set of streams into one file. Every operation, and the last Release, may be called from any thread and
/// from the callback. Class CLSID_CCaptureEngineEx.
struct ICaptureEngineEx : IUnknown {
    /// Has no effect.
    virtual HRESULT Init() = 0;
    /// Opens the encoders and the file, and begins to record. After a failure the streams must be added again.
    virtual HRESULT Start() = 0;
    /// Finishes the file and lets the streams go. Fails if the file could not be finished (see CaptureFixMP4File), or
    /// if it got no picture and no sound. Snapshot results still due are delivered first; no callback follows. From
    /// within an encoder plug-in's fnEncode it is refused with E_FAIL, and the recording goes on.
    virtual HRESULT Stop() = 0;
    /// Before Start: initialises a stream that answers ICaptureStreamEx. A data stream needs no setting.
    virtual HRESULT AddCaptureStream(IUnknown* stream, const _CaptureStreamSetting* setting) = 0;
    /// The host's own multiplexer for the next recording, used when the container is 0.
    virtual HRESULT SetCaptureMultiplexer(ICaptureMultiplexer* multiplexer) = 0;
    /// The container, and a path of at most 1023 characters and 2015 bytes of UTF-8, as every path that the library
    /// takes.
    virtual HRESULT SetOutputFile(const wchar_t* path, uint32_t fourcc) = 0;
    /// Receives record times and snapshot results on the engine's thread.
    virtual HRESULT SetCaptureCallback(CaptureMessageCallback callback, void* user) = 0;
    /// The time until Resume is left out of the recording.
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
};

SC_IID(ICaptureEngineMetaDataSet, "60053EAE-4CCC-451B-AF83-1B0F997200DA");
struct ICaptureEngineMetaDataSet : IUnknown {
    /// Appends a pair of UTF-8 texts to every recording that this engine starts from now on.
    virtual HRESULT AddMetaData(const char* key, const char* value) = 0;
};

SC_IID(ICaptureSnapshot, "DADA3119-E3E2-490D-AD08-A28623D8D58D");
struct ICaptureSnapshot : IUnknown {
    /// Writes the next picture of a video stream to a ".jpg", ".bmp" or ".png" file. The outcome comes as a message
    /// with `id`; with `wait` the call returns after it, and the message carries 0. The engine ignores `timeout`
    /// (seconds), and answers S_FALSE for a stream that it does not record.
    virtual HRESULT Snapshot(IUnknown* stream, const wchar_t* path, int id, int wait, int timeout) = 0;
};

SC_IID(IEncodeFilter, "40B8BE2F-E9F4-4EA4-940F-C5ED6C9EE0FE");
/// What the engine builds for each stream: it takes frames, encodes and stamps them, and writes them to a track.
struct IEncodeFilter : IUnknown {
    /// Starts the input, opens the encoder and readies the thread.
    virtual HRESULT Init() = 0;
    /// The recording's time 0.
    virtual HRESULT Start() = 0;
    /// Stops the input, writes what is left and ends the thread.
    virtual HRESULT Close() = 0;
    virtual HRESULT SetInputStream(ICaptureStreamEx* stream) = 0;
    virtual HRESULT GetInputStream(ICaptureStreamEx** stream) = 0;
    virtual HRESULT SetOutputStream(ICaptureESStream* track) = 0;
    virtual HRESULT SetEncodeSetting(const _StreamEncodeSetting* setting) = 0;
    /// After Init it holds the size, the rate and the codec really used.
    virtual HRESULT GetEncodeSetting(_StreamEncodeSetting* setting) = 0;
    virtual HRESULT SetFileFormat(uint32_t fourcc) = 0;
    virtual HRESULT GetFileFormat(uint32_t* fourcc) = 0;
    /// The record stays the filter's.
    virtual HRESULT GetExtradata(_EncoderExtradata** extradata) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
    virtual HRESULT SetRecordType(NLEScreenRecordingStreamType type) = 0;
    virtual HRESULT GetRecordType(NLEScreenRecordingStreamType* type) = 0;
    /// Asks the thread to end. The first call is the recording's end time.
    virtual HRESULT Abort() = 0;
    /// S_OK if this filter will report the record time, S_FALSE if not.
    virtual HRESULT SetCallback(CaptureMessageCallback callback, void* user) = 0;
    virtual HRESULT SetQuality(CaptureQuality quality) = 0;
    /// In pixels, for "FJPG" and "MJPG".
    virtual HRESULT SetCropRect(tagRECT rect) = 0;
};

SC_IID(IEncodeFilterEx, "1A946C7B-A967-421F-B215-06F7629D27AD");
/// The two ways of announcing Close.
struct IEncodeFilterEx : IUnknown {
    /// What the input still holds is not wanted.
    virtual HRESULT StopAbort() = 0;
    /// The input is to stop capturing; what it holds is still recorded.
    virtual HRESULT StopNotice() = 0;
};

SC_IID(ICaptureEngine, "85B03E98-8309-4EDA-B1DE-E602356164E5");
/// The older engine: one screen and up to two audio streams, through a container plug-in. Class CLSID_CCaptureEngine.
struct ICaptureEngine : IUnknown {
    /// After Stop: makes the engine ready to be set up again.
    virtual HRESULT Init() = 0;
    /// Fails without a screen, a container or a file. Sound that cannot be started is left out.
    virtual HRESULT Start() = 0;
    /// Stops the audio streams, finishes the file and lets all streams go. Fails if the file is incomplete.
    virtual HRESULT Stop() = 0;
    /// A "BGRA" ICaptureStream. With `drawCursor`, the cursor and the click animation are drawn into it.
    virtual HRESULT SetScreenCapturer(IUnknown* source, signed char drawCursor) = 0;
    /// Once for the system's sound and once for a microphone; the stream's deviceType tells which.
    virtual HRESULT SetAudioCapturer(IUnknown* source) = 0;
    /// After SetScreenCapturer. The container is always "CMP4" and the video H.264.
    virtual HRESULT SetEncodeParam(const EncodeParam* param) = 0;
    /// A path of at most 1023 characters and 2015 bytes of UTF-8, as every path that the library takes.
    virtual HRESULT SetOutputFile(const wchar_t* path) = 0;
    /// Right and bottom are exclusive.
    virtual HRESULT SetCropRect(tagRECT rect) = 0;
    /// This engine sends no messages.
    virtual HRESULT SetCaptureCallback(CaptureMessageCallback callback, void* user) = 0;
    /// As ICaptureVideoAnimation::AddClickAnimationItem.
    virtual HRESULT AddClickAnimationItem(void* dib, int ms) = 0;
    /// Before Start: names the sound of a click.
    virtual HRESULT AddClickVoiceFile(const wchar_t* path) = 0;
    /// Starts the animation, at a position in screen points, and the sound.
    virtual HRESULT CursorClick(int x, int y) = 0;
};

SC_IID(ICapturePlayer, "0E42BEE0-1BC3-492F-838E-F42437BFE463");
/// Previews a video stream through the host's show callback. Class CLSID_CCapturePlayer.
struct ICapturePlayer : IUnknown {
    virtual HRESULT Init() = 0;
    /// Initialises a stream that answers ICaptureStreamEx. Refused while playing.
    virtual HRESULT SetCaptureStream(IUnknown* stream) = 0;
    /// Not supported: E_FAIL.
    virtual HRESULT SetDisplayWindow(void* window, int* view) = 0;
    /// Starts the stream and plays it on a thread of its own. After a Stop the stream is initialised again first.
    virtual HRESULT Start() = 0;
    /// Stops the stream too. No picture is shown after it. A callback may call it, but must not release the player.
    virtual HRESULT Stop() = 0;
    /// Waits for a show callback in progress on another thread.
    virtual HRESULT ClearView(int view) = 0;
    /// The same as ClearView.
    virtual HRESULT ClearAllViews() = 0;
};

SC_IID(ICapturePlayerCallback, "85FC7198-38FC-4068-83DC-354C92E7C42C");
struct ICapturePlayerCallback : IUnknown {
    /// Before Start: receives CAPTURE_MESSAGE_WEBCAM_OCCUPIED.
    virtual HRESULT SetCallback(CaptureMessageCallback callback, void* user) = 0;
};

SC_IID(ICapturePlayerShowCallback, "8D03D1C9-C3C2-4CD5-949B-7214C5FB5A3A");
struct ICapturePlayerShowCallback : IUnknown {
    /// Before Start: receives each new picture.
    virtual HRESULT SetShowCallback(CaptureShowCallback callback, void* user) = 0;
};
