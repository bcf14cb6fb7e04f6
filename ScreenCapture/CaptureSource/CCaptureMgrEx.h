#pragma once

#include <bitset>

#include "Interface/Devices.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureSource/PlayThrough.h"

/// The external capture manager, once one has been initialised. All managers share it, and it is never released.
extern INLECaptureMgr* g_pNLEGaptureMgr;

/// Lists what can be recorded, and makes the stream or the level meter for an entry. One thread at a time.
class CCaptureMgrEx final
    : public scombase::Component<ICaptureMgrEx, ICaptureMgrExControl, ISupportMACSystemAudioRecorder, ICaptureMgrEx3,
                                 ICaptureMgrDesktop, ICaptureMgrMacAudio, ICaptureMgrSystemAudio> {
public:
    ~CCaptureMgrEx() override;

    HRESULT CreateCaptureStream(const _CaptureDeviceInfo* device, IUnknown** out) override;
    HRESULT RefreshDevices() override;
    HRESULT GetDeviceCount(int* count) override;
    HRESULT GetDevice(int index, _CaptureDeviceInfo* device) override;
    HRESULT GetAudioDeviceVolume(const _CaptureDeviceInfo* device, ICaptureAudioVolume** out) override;
    HRESULT SetCallback(CaptureMessageCallback callback, void* user) override;
    HRESULT EnableDeviceRefreshKind(NLEScreenRecordingStreamType kind, int enable) override;
    HRESULT CreateCaptureStreamDesktop(const _CaptureDeviceInfo* device, IUnknown** out) override;
    HRESULT RefreshDevicesEx(int kind) override;
    int32_t GetSupportMACSystemAudioRecorder() override;
    HRESULT SetCaptureMacSystemAudioMode(int mode) override;
    HRESULT ControlOpenOrCloseReplaySystemAudio(int /*open*/) override { return S_OK; }

private:
    void RefreshExternalDevices();
    void RefreshAudioDevices();
    void AddMicrophones(const Platform::SoundDeviceList& list);
    void AddSystemAudio(const Platform::SoundDeviceList& list, const Platform::SoundDevice* loopDevice);
    void AddDeskTopDevices();
    _CaptureDeviceInfo& AddDevice(CaptureDeviceType type, std::wstring_view name);
    void LogDevices(const wchar_t* format) const;

    std::vector<_CaptureDeviceInfo> m_devices;
    INLECaptureMgr* m_pExternalManager = nullptr;
    CaptureMessageCallback m_fnCallback = nullptr;
    void* m_pUser = nullptr;
    std::bitset<32> m_disabledKinds;
    PlayThrough m_playThrough;
};
