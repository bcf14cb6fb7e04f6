/*
 * Makes desktop and audio sources and level meters, and keeps its own short list of audio devices.
 * Sources go out initialised or not at all; meters go out closed, and the host has to Init them.
 * RefreshAudioDevices fills the list, which is then read by index.
 */
#include "ScreenCapture/CaptureSource/CDesktopCaptureMgr.h"

#include <cstdio>

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "Platform/SoundDevices.h"
#include "ScreenCapture/CaptureSource/CCaptureAudioVolumeMAC.h"
#include "ScreenCapture/CaptureSource/CMACAudioCapture.h"
#include "ScreenCapture/CaptureSource/CQuartzCoreCapture.h"

namespace {

constexpr int kMainDisplay = 0;

/// Null, with the stream gone, if it cannot be initialised.
ComPtr<ICaptureStream> StreamingScreenSource() {
    auto stream = ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0));
    uint32_t format = FourCC("BGRA");
    SendControl(stream.Get(), CAPTURESTREAM_CONTROL_SET_COLOR, &format);
    // Any answer but S_OK counts as failure here, S_FALSE included, and leads to the fallback.
    return stream && stream->Init() == S_OK ? stream : nullptr;
}

HRESULT InitAndHandOut(ComPtr<ICaptureStream> stream, IUnknown** out) {
    return Failed(stream->Init()) ? E_FAIL : Answer(out, stream.Detach());
}

}  // namespace

HRESULT CDesktopCaptureMgr::CreateDesktopCaptureSource(ScreenCaptureMode mode, IUnknown** out) {
    if (mode != SCREEN_CAPTURE_MODE_DESKTOP || !out) return E_FAIL;
    // The streaming source is preferred; the one for the main display is made only when the first
    // cannot be had.
    if (auto stream = StreamingScreenSource()) return Answer(out, stream.Detach());
    return InitAndHandOut(MakeComponent<CQuartzCoreCapture>(kMainDisplay), out);
}

HRESULT CDesktopCaptureMgr::CreateAudioCaptureSource(ScreenCaptureMode, const _CaptureAudioDeviceInfo* device,
                                                     IUnknown** out) {
    if (!out) return E_FAIL;
    // With no device given, the system audio recorder is captured as an output. The screen mode
    // plays no part.
    if (device) return InitAndHandOut(MakeComponent<CMACAudioCapture>(device->type, device->id), out);
    const std::wstring recorder = FromUtf8(Platform::kSystemAudioRecorder);
    return InitAndHandOut(MakeComponent<CMACAudioCapture>(AUDIO_DEVICE_OUTPUT, recorder.c_str()), out);
}

HRESULT CDesktopCaptureMgr::RefreshAudioDevices() {
    m_audioDevices = {{AUDIO_DEVICE_OUTPUT, FromUtf8(Platform::kSystemAudioRecorder)}};

    // A failed listing counts as an empty one, so the list still gets its two entries: the
    // recorder at 0 and a microphone at 1.
    const auto list = Platform::ListSoundDevices().value_or(Platform::SoundDeviceList{});
    for (const Platform::SoundDevice& device : list.devices) {
        // Hosts read this line on standard output, so it stays as it is.
        std::printf("device name:%s\r\n", device.name.c_str());
        if (device.isMicrophone) m_audioDevices.push_back({AUDIO_DEVICE_INPUT, FromUtf8(device.name)});
    }
    // Hosts count on a second entry.
    if (m_audioDevices.size() == 1) m_audioDevices.push_back({AUDIO_DEVICE_INPUT, L"Built-in Microphone"});
    return S_OK;
}

HRESULT CDesktopCaptureMgr::GetAudioDevice(int index, _CaptureAudioDeviceInfo* device) {
    if (index < 0 || index >= GetAudioDeviceCount()) return E_FAIL;
    const AudioDevice& entry = m_audioDevices[index];
    // The strings belong to m_audioDevices and are good only until the next RefreshAudioDevices,
    // which replaces them.
    return Answer(device, _CaptureAudioDeviceInfo{entry.type, entry.name.c_str(), entry.name.c_str()});
}

HRESULT CDesktopCaptureMgr::GetAudioDeviceVolume(const _CaptureAudioDeviceInfo* device, ICaptureAudioVolume** out) {
    if (!device || !out) return E_FAIL;
    return Answer(out, MakeComponent<CCaptureAudioVolumeMAC>(device->type, device->id).Detach());
}
