// Records three seconds of the desktop and its sound into minimal.mov.

#include <Interface/ScreenCapture.h>
#include <unistd.h>

int main() {
    const auto manager = CreateObject<ICaptureMgrEx>(CLSID_CCaptureMgrEx);
    const auto engine = CreateObject<ICaptureEngineEx>(CLSID_CCaptureEngineEx);
    // Builds the list that GetDevice reads, so it comes before the loop.
    manager->RefreshDevices();

    _CaptureDeviceInfo device;
    // The first index past the end gives something other than S_OK and ends the loop.
    for (int i = 0; manager->GetDevice(i, &device) == S_OK; ++i) {
        _CaptureStreamSetting setting{};
        if (device.type == CAPTURE_DEVICE_DESKTOP) {
            setting.encode = {.type = AV_STREAM_TYPE_VIDEO, .param = {.fourcc = FourCC("C264"), .frameRate = 30}};
        } else if (device.type == CAPTURE_DEVICE_SYSTEM_AUDIO) {
            setting.encode = {.type = AV_STREAM_TYPE_AUDIO, .param = {.fourcc = FourCC("AAC ")}};
        } else {
            // Microphones and external devices are left out.
            continue;
        }
        // Declared inside the loop, so this reference is released at the end of each pass.
        ComPtr<IUnknown> stream;
        if (Failed(manager->CreateCaptureStream(&device, stream.Put()))) return 1;
        if (Failed(engine->AddCaptureStream(stream.Get(), &setting))) return 1;
    }

    engine->SetOutputFile(L"minimal.mov", FourCC("CMP4"));
    if (Failed(engine->Start())) return 1;
    sleep(3);
    // Stop can fail too, so its result decides the exit code.
    return Failed(engine->Stop()) ? 1 : 0;
}
