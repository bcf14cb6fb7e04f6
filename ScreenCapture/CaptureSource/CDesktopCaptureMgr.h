/*
 * Offers capture sources for the desktop and for sound, and keeps a list of audio devices that
 * callers count and read by index. The count is the length of that list at the moment of the call,
 * so an index holds only while the list stays unchanged. Games and web cameras are refused with
 * E_FAIL, and no process is reported as a game.
 */
#pragma once

#include <string>
#include <vector>

#include "Interface/Devices.h"
#include "Interface/Unknown.h"

/// The device manager for the older engine: the main display, the system's sound and the microphones.
class CDesktopCaptureMgr final : public scombase::Component<IDesktopCaptureMgr> {
public:
    HRESULT CreateDesktopCaptureSource(ScreenCaptureMode mode, IUnknown** out) override;
    HRESULT CreateAudioCaptureSource(ScreenCaptureMode mode, const _CaptureAudioDeviceInfo* device,
                                     IUnknown** out) override;
    // Succeeds without writing the output pointer, so success does not mean that there is a new
    // stream.
    HRESULT AddCursorToVideoSource(ICaptureStream*, ICaptureStream**) override { return S_OK; }
    HRESULT RefreshAudioDevices() override;
    int32_t GetAudioDeviceCount() override { return static_cast<int32_t>(m_audioDevices.size()); }
    HRESULT GetAudioDevice(int index, _CaptureAudioDeviceInfo* device) override;
    HRESULT GetAudioDeviceVolume(const _CaptureAudioDeviceInfo* device, ICaptureAudioVolume** out) override;
    HRESULT CreateGameCaptureSource(int, IUnknown**) override { return E_FAIL; }
    int32_t CheckGameProcess(int) override { return 0; }
    HRESULT CreateWebCamCapture(const wchar_t*, ICaptureStream**) override { return E_FAIL; }

private:
    struct AudioDevice {
        EAudioDeviceType type;
        std::wstring name;  ///< Also its identifier.
    };

    std::vector<AudioDevice> m_audioDevices;
};
