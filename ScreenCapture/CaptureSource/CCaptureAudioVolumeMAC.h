#pragma once

#include <atomic>

#include "Interface/Devices.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureSource/AudioInput.h"

/// Tells the host how loud a device is. The host's callback may stop the meter, and may release it.
class CCaptureAudioVolumeMAC final : public scombase::Component<ICaptureAudioVolume> {
public:
    CCaptureAudioVolumeMAC(EAudioDeviceType type, const wchar_t* name);
    ~CCaptureAudioVolumeMAC() override;

    int32_t Init(int interval, CaptureMessageCallback callback, void* user) override;
    HRESULT Start() override;
    HRESULT Stop() override;

private:
    void OnBlock(const Platform::SoundBlock& block);

    AudioInput m_input;
    int m_interval = 0;
    CaptureMessageCallback m_fnCallback = nullptr;
    void* m_pUser = nullptr;
    std::atomic<int64_t> m_lastReport = 0;
};
