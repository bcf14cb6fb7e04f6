// Capture streams, and the filters that stand between a stream and its consumer.
#pragma once

#include "Interface/Com.h"
#include "Interface/Settings.h"

SC_IID(ICaptureStreamEx, "F321BC22-5F44-4481-9888-F423EBCE0ACB");
/// A source of frames, pulled by one consumer.
struct ICaptureStreamEx : IUnknown {
    /// Opens the device, with the settings sent so far. After it the stream can describe itself.
    virtual HRESULT Init() = 0;
    /// Begins to deliver.
    virtual HRESULT Start() = 0;
    /// Lends the latest picture or the oldest sound or record; stores null if there is none. A picture is new when its
    /// pts differs from the last. The same thread follows every call with one UnlockFrame, also a call that failed.
    virtual HRESULT LockFrame(MEDIA_FRAME** frame) = 0;
    /// Gives back what LockFrame lent, null included.
    virtual HRESULT UnlockFrame(MEDIA_FRAME* frame) = 0;
    virtual HRESULT GetStreamInfo(StreamInfo* info) = 0;
};

SC_IID(ICaptureStream, "8160232C-1334-476E-8573-8F39A797DB55");
/// ICaptureStreamEx as the older engine knows it: the same contract, with results in place of out-parameters.
struct ICaptureStream : IUnknown {
    virtual HRESULT Init() = 0;
    virtual HRESULT Start() = 0;
    virtual MEDIA_FRAME* LockFrame() = 0;
    virtual HRESULT UnlockFrame(MEDIA_FRAME* frame) = 0;
    /// The description stays the stream's.
    virtual StreamInfo* GetStreamInfo() = 0;
};

enum CaptureStreamPropertyEnum : int32_t {
    CAPTURESTREAM_PROPERTY_RECORD_TYPE = 0,
};

struct _CaptureStreamProperty {
    NLEScreenRecordingStreamType recordType;
    uint8_t reserved[4092];
};
static_assert(sizeof(_CaptureStreamProperty) == 4096);

SC_IID(ICaptureStreamProperty, "123AB767-4D3A-4E0C-A86D-FB023B999204");
struct ICaptureStreamProperty : IUnknown {
    /// Filters answer for their source.
    virtual HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) = 0;
};

/// Each with what its argument points to. A screen source applies settings at its next Init.
enum CaptureStreamControlCode : int {
    CAPTURESTREAM_CONTROL_STOP = 1,                     ///< Stop capturing.
    CAPTURESTREAM_CONTROL_STOP_NOTICE = 3,              ///< The recording is about to stop.
    CAPTURESTREAM_CONTROL_STOP_ABORT = 4,               ///< Stop without delivering what is queued.
    CAPTURESTREAM_CONTROL_SET_CROP = 0x10002,           ///< tagRECT
    CAPTURESTREAM_CONTROL_RESET_CAPTURE = 0x10005,      ///< Stop and initialise again.
    CAPTURESTREAM_CONTROL_SET_COLOR = 0x10006,          ///< uint32_t: the pixel format to deliver
    CAPTURESTREAM_CONTROL_SET_FPS = 0x10007,            ///< double
    CAPTURESTREAM_CONTROL_OTHER_SOURCE_FLAG = 0x10009,  ///< uint8_t: 1 unless desktop, game or webcam
    CAPTURESTREAM_CONTROL_SET_SCREEN_ID = 0x1000B,      ///< int: the index of the display
    CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR = 0x1000C,   ///< float
    CAPTURESTREAM_CONTROL_CLEAR_ANIMATION = 0x1000D,    ///< Drop the click animation's images.
    CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT = 0x20000,  ///< int: x of the display's origin, in points
    CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP = 0x20001,   ///< int: y of the display's origin, in points
};

SC_IID(ICaptureStreamControl, "5CA5D651-E880-471E-A553-2C36A5982933");
struct ICaptureStreamControl : IUnknown {
    /// `code` is a CaptureStreamControlCode. A filter acts on those that concern it and passes them to its source.
    virtual HRESULT Control(int code, void* arg) = 0;
};

SC_IID(ICaptureStreamControlEx, "D803582C-EEC1-449C-8988-B757DE8D2378");
/// Lets the crop of a screen source change during a recording.
struct ICaptureStreamControlEx : IUnknown {
    /// Names the colour converter behind this stream, or null. No reference is kept.
    virtual HRESULT SetParentStream(IUnknown* parent) = 0;
    /// Passes the crop to the parent's IColorConverterFilter.
    virtual HRESULT ReSetCropRect(tagRECT rect) = 0;
};

SC_IID(ICaptureStreamControlWnd, "3918CB29-78BC-4510-B881-90F02639C2B9");
/// Offered by a host's stream that may have the cursor in its pictures already.
struct ICaptureStreamControlWnd : IUnknown {
    /// 0 or more if it has; the click-animation filter then draws none.
    virtual HRESULT DrawsCursor() = 0;
};

SC_IID(ICaptureStreamSetting, "4437A9F7-BE16-4D9E-A1F1-1041F2DFD766");
struct ICaptureStreamSetting : IUnknown {
    /// Tells a stream in the older engine's chain the encode size and frame rate.
    virtual HRESULT SetEncodeParam(const EncodeParam* param) = 0;
};

SC_IID(ICaptureStreamPushFrameHandler, "83249EC9-5FEF-45F5-8EF6-827778C680FE");
/// A consumer that is handed frames instead of pulling them.
struct ICaptureStreamPushFrameHandler : IUnknown {
    /// Before the start: frames will come through PushFrame.
    virtual HRESULT EnablePushMode() = 0;
    /// Called on the source's thread with its frame lock held, so it must not lock, stop or reset the source. The frame
    /// is valid during the call.
    virtual HRESULT PushFrame(MEDIA_FRAME* frame) = 0;
    /// A handler that sees each frame, stamped, before this one encodes it.
    virtual HRESULT SetNextPushFrameHandler(ICaptureStreamPushFrameHandler* handler) = 0;
};

SC_IID(ICaptureStreamPushFrameRegister, "E6B4BCA6-D1A2-405D-8F64-8B4D826CD570");
struct ICaptureStreamPushFrameRegister : IUnknown {
    /// Switches the source to pushing, and keeps a reference to the handler. Null switches back to pulling.
    virtual HRESULT RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* handler) = 0;
};

SC_IID(ICaptureFilterEx, "7150D0EC-DB75-4296-B062-0BFB7B31C98F");
struct ICaptureFilterEx : IUnknown {
    /// Keeps a reference. E_FAIL for a source that takes its frames from this filter, on however long a way.
    virtual HRESULT SetInputStream(ICaptureStreamEx* source) = 0;
    /// The filter as a stream, with a reference. Fails without an input.
    virtual HRESULT GetOutputStream(ICaptureStreamEx** out) = 0;
};

SC_IID(ICaptureFilter, "42D44AA8-4387-4CD2-BB3C-FAC7F2760CB3");
/// ICaptureFilterEx for the older engine's streams.
struct ICaptureFilter : IUnknown {
    /// As ICaptureFilterEx::SetInputStream.
    virtual HRESULT SetInputStream(ICaptureStream* source) = 0;
    virtual HRESULT GetOutputStream(ICaptureStream** out) = 0;
};

SC_IID(IColorConverterFilter, "F7C6F2C9-4620-41CB-B19E-31BEB77829E7");
struct IColorConverterFilter : IUnknown {
    /// The part of the source, in screen points, that fills the output picture.
    virtual HRESULT SetCropRect(tagRECT rect) = 0;
};

SC_IID(ICaptureVideoAnimation, "50699982-A029-4C83-85BE-2E25E0DAFB6B");
/// Draws the cursor and an animation at each click into a video stream. Class CLSID_CCaptureVideoAnimation.
struct ICaptureVideoAnimation : IUnknown {
    /// Appends a copy of a picture from DICreate, to be shown for `ms`. S_FALSE if the picture is unusable.
    virtual HRESULT AddClickAnimationItem(void* dib, int ms) = 0;
    /// Starts the animation at a position in screen points. May be called from any thread.
    virtual HRESULT CursorClick(int x, int y) = 0;
    /// `source` must answer ICaptureStreamEx, and must not take its frames from this filter. The filter keeps the
    /// source that it had if it refuses one.
    virtual HRESULT SetInputStream(IUnknown* source) = 0;
    /// The filter as a stream for the engine or the player, with a reference.
    virtual HRESULT GetOutputStream(IUnknown** out) = 0;
};

SC_IID(ICaptureVideoAnimationEx, "468D5091-BD21-4AFA-94DA-1E0E5B9831BC");
struct ICaptureVideoAnimationEx : IUnknown {
    /// Appends a PNG, BMP or JPEG file, to be shown for `ms`. S_FALSE if it cannot be loaded.
    virtual HRESULT AddClickAnimationItemEx(const wchar_t* path, int ms) = 0;
};

SC_IID(ICursorAction, "FA65C69E-A74D-4BF6-B704-71002C97677D");
/// The older engine's click filter: it draws into pictures, or mixes into sound.
struct ICursorAction : IUnknown {
    /// As ICaptureVideoAnimation::AddClickAnimationItem.
    virtual HRESULT AddClickAnimationItem(void* dib, int ms) = 0;
    /// Names the sound of a click. It is loaded when the stream starts.
    virtual HRESULT AddClickVoiceFile(const wchar_t* path) = 0;
    /// Starts the animation and the sound anew.
    virtual HRESULT Click(int x, int y) = 0;
};

SC_IID(IAudioVolumeSetting, "A8961966-AAF1-41CD-9881-858E917B6F17");
struct IAudioVolumeSetting : IUnknown {
    /// 0 mutes the stream; any other volume leaves its samples as they are. May be called at any time.
    virtual HRESULT SetVolume(float volume) = 0;
};

SC_IID(IAudioCaptureNoise, "3BFA6463-488C-4A08-928D-9E2A5C689127");
/// Noise reduction of an audio source, chosen between Init and Start.
struct IAudioCaptureNoise : IUnknown {
    /// 0 delivers 44100 Hz without reduction, 1 with it. 2 and 3 are accepted and leave the sound as it is.
    /// Refused while the stream runs.
    virtual HRESULT SetNoiseMode(int mode) = 0;
    /// After a mode of 1 to 3: above 0 reduces more, below 0 lowers the noise estimate by that many decibels.
    virtual HRESULT SetZrModeLevel(float level) = 0;
    /// The same as SetZrModeLevel.
    virtual HRESULT SetSpeexModeLevel(float level) = 0;
};

SC_IID(ICaptureAudioMixer, "9AAD8A61-58F3-46D1-86A4-E71CCCFF9153");
/// Mixes up to ten audio streams into one. Class CLSID_CCaptureAudioMixer.
struct ICaptureAudioMixer : IUnknown {
    /// Has no effect.
    virtual HRESULT InitMixer() = 0;
    /// Before the stream's Init: loads the sound that CursorClick plays. Fails if the file gives no sound, and so
    /// leaves the sound that an earlier path gave.
    virtual HRESULT AddClickVoiceFile(const wchar_t* path) = 0;
    /// The first input gives the mix its format, its times and its record type. The others are kept in step with it by
    /// their time stamps, if those are of the capture clock. An input that takes its frames from this mixer is refused.
    virtual HRESULT AddInputStream(IUnknown* input) = 0;
    /// The mixer as a stream for the engine, with a reference.
    virtual HRESULT GetOutputStream(IUnknown** out) = 0;
    /// Plays the click sound from its start. Fails without one. May be called from any thread.
    virtual HRESULT CursorClick() = 0;
};
