// Finding out what can be recorded, and getting a stream or a level meter for it.
#pragma once

#include "Interface/Messages.h"
#include "Interface/Streams.h"

/// The values 1 to 5 are devices of the external capture manager.
enum CaptureDeviceType : int32_t {
    CAPTURE_DEVICE_DESKTOP = 0,
    CAPTURE_DEVICE_EXTERNAL_FIRST = 1,
    CAPTURE_DEVICE_EXTERNAL_LAST = 5,
    CAPTURE_DEVICE_SYSTEM_AUDIO = 6,
    CAPTURE_DEVICE_MICROPHONE = 7,
};

struct _CaptureDeviceInfo {
    CaptureDeviceType type;
    wchar_t name[256];
    wchar_t id[256];
    int32_t index;  ///< The external manager's own index for its devices; otherwise the position in the list.
};
static_assert(sizeof(_CaptureDeviceInfo) == 2056 && offsetof(_CaptureDeviceInfo, name) == 4);
static_assert(offsetof(_CaptureDeviceInfo, id) == 1028 && offsetof(_CaptureDeviceInfo, index) == 2052);

SC_IID(ICaptureAudioVolume, "6893C1D6-BB91-46BE-8EA0-562BBFB56F1D");
/// The level meter of one sound device.
struct ICaptureAudioVolume : IUnknown {
    /// Answers 1 for success and 0 for failure. CAPTURE_MESSAGE_AUDIO_VOLUME comes at most once in interval / 5
    /// sixtieths of a second, on the device's thread: the callback must not block, but may stop the meter.
    virtual int32_t Init(int interval, CaptureMessageCallback callback, void* user) = 0;
    virtual HRESULT Start() = 0;
    /// Start may follow again.
    virtual HRESULT Stop() = 0;
};

SC_IID(ICaptureMgrEx, "E42C7DCE-949D-4054-AA1D-C6399EE6F558");
/// The device manager, used from one thread at a time. Class CLSID_CCaptureMgrEx.
struct ICaptureMgrEx : IUnknown {
    /// A new stream for an entry of the list, with one reference. An audio stream comes initialised.
    virtual HRESULT CreateCaptureStream(const _CaptureDeviceInfo* device, IUnknown** out) = 0;
    /// Rebuilds the list: external devices, microphones, system audio, and last the desktop.
    virtual HRESULT RefreshDevices() = 0;
    virtual HRESULT GetDeviceCount(int* count) = 0;
    virtual HRESULT GetDevice(int index, _CaptureDeviceInfo* device) = 0;
    /// A new level meter for an audio entry, with one reference, not yet initialised.
    virtual HRESULT GetAudioDeviceVolume(const _CaptureDeviceInfo* device, ICaptureAudioVolume** out) = 0;
    /// Receives the messages of the external capture manager.
    virtual HRESULT SetCallback(CaptureMessageCallback callback, void* user) = 0;
};

SC_IID(ICaptureMgrExControl, "5DD3B964-F1ED-45F4-8D03-6E07C986C91E");
struct ICaptureMgrExControl : IUnknown {
    /// Whether RefreshDevices lists external devices (RECORD_TYPE_WEBCAM) and sound devices (RECORD_TYPE_MICROPHONE).
    /// S_FALSE for a kind outside 0 to 31.
    virtual HRESULT EnableDeviceRefreshKind(NLEScreenRecordingStreamType kind, int enable) = 0;
};

SC_IID(ISupportMACSystemAudioRecorder, "DC759473-503B-4F79-A360-5B6E23B0BD25");
struct ISupportMACSystemAudioRecorder : IUnknown {
    /// 1 if there is a real output for "System Audio Recorder" to record, else 0.
    virtual int32_t GetSupportMACSystemAudioRecorder() = 0;
};

SC_IID(ICaptureMgrEx3, "6F04B517-DF73-4EF9-A968-004E64465595");
struct ICaptureMgrEx3 : IUnknown {
    /// Rebuilds the list with 1 sound devices, 2 external and sound devices, 3 sound devices and desktop, else all.
    virtual HRESULT RefreshDevicesEx(int kind) = 0;
};

SC_IID(ICaptureMgrDesktop, "4561A51B-5BA1-4177-BDC7-03AC55C44D88");
struct ICaptureMgrDesktop : IUnknown {
    /// CreateCaptureStream, for the desktop entry only.
    virtual HRESULT CreateCaptureStreamDesktop(const _CaptureDeviceInfo* device, IUnknown** out) = 0;
};

SC_IID(ICaptureMgrMacAudio, "044D3830-5E5E-4DBB-996B-56EF9B17C4DB");
struct ICaptureMgrMacAudio : IUnknown {
    /// Non-zero stops playing a loopback device through and puts the real output back; 0 allows it again.
    virtual HRESULT SetCaptureMacSystemAudioMode(int mode) = 0;
};

SC_IID(ICaptureMgrSystemAudio, "F04F1653-05A5-4D11-9466-6CBDC2E97321");
struct ICaptureMgrSystemAudio : IUnknown {
    /// Has no effect.
    virtual HRESULT ControlOpenOrCloseReplaySystemAudio(int open) = 0;
};

enum ScreenCaptureMode : int32_t {
    SCREEN_CAPTURE_MODE_DESKTOP = 0,
};

/// The texts are the manager's, and valid until its next refresh or its end.
struct _CaptureAudioDeviceInfo {
    EAudioDeviceType type;
    const wchar_t* name;
    const wchar_t* id;
};
static_assert(sizeof(_CaptureAudioDeviceInfo) == 24 && offsetof(_CaptureAudioDeviceInfo, name) == 8);

SC_IID(IDesktopCaptureMgr, "C2FEC89D-A3A4-4566-BA3C-46CA2776084C");
/// The device manager for the older engine, used from one thread at a time. Class CLSID_CDesktopCaptureMgr.
struct IDesktopCaptureMgr : IUnknown {
    /// An initialised "BGRA" stream of the main display, with one reference.
    virtual HRESULT CreateDesktopCaptureSource(ScreenCaptureMode mode, IUnknown** out) = 0;
    /// An initialised stream of `device`, or of the system's sound for null, with one reference. `mode` is not used.
    virtual HRESULT CreateAudioCaptureSource(ScreenCaptureMode mode, const _CaptureAudioDeviceInfo* device,
                                             IUnknown** out) = 0;
    /// Has no effect.
    virtual HRESULT AddCursorToVideoSource(ICaptureStream* source, ICaptureStream** out) = 0;
    /// Rebuilds the list: the system's sound, then the microphones.
    virtual HRESULT RefreshAudioDevices() = 0;
    virtual int32_t GetAudioDeviceCount() = 0;
    virtual HRESULT GetAudioDevice(int index, _CaptureAudioDeviceInfo* device) = 0;
    /// A new level meter, with one reference, not yet initialised.
    virtual HRESULT GetAudioDeviceVolume(const _CaptureAudioDeviceInfo* device, ICaptureAudioVolume** out) = 0;
    /// Not supported: E_FAIL.
    virtual HRESULT CreateGameCaptureSource(int process, IUnknown** out) = 0;
    /// Not supported: 0.
    virtual int32_t CheckGameProcess(int process) = 0;
    /// Not supported: E_FAIL.
    virtual HRESULT CreateWebCamCapture(const wchar_t* name, ICaptureStream** out) = 0;
};

struct NLECaptureInfo {
    int32_t kind;  ///< 1, 3, 6, 4 and 5 are listed as the device types 1 to 5; other kinds are left out.
    int32_t reserved;
    wchar_t name[256];
    wchar_t id[256];
};
static_assert(sizeof(NLECaptureInfo) == 2056 && offsetof(NLECaptureInfo, name) == 8);
static_assert(offsetof(NLECaptureInfo, id) == 1032);

SC_IID(INLECaptureMgr, "89D138BB-0AF5-44AE-A29E-8A6DE4A73B8C");
/// The external capture manager, which adds devices such as cameras. The library calls it and does not implement it.
struct INLECaptureMgr : IUnknown {
    /// S_OK when ready.
    virtual HRESULT InitInstance() = 0;
    /// Called before every listing.
    virtual HRESULT Refresh() = 0;
    virtual HRESULT GetCaptureCount(int* count) = 0;
    virtual HRESULT GetCaptureInfo(int index, NLECaptureInfo* info) = 0;
    /// The device's stream. The result goes to the host unchanged.
    virtual HRESULT CreateCapture(int index, IUnknown** out) = 0;
    /// Two nulls detach the host.
    virtual HRESULT SetCallback(void* user, CaptureMessageCallback callback) = 0;
};
