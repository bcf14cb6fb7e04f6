// Our side of the comparison, as a process of its own: the desktop, without the cursor, and the system's sound.
//
//   YardstickRecorder FILE FRAME_RATE [mixer]    SIGUSR1 pauses, SIGUSR2 resumes, SIGINT stops

#include <csignal>
#include <cstdlib>

#include "Common/Text/Utf8.h"
#include "Interface/ScreenCapture.h"

namespace {

// Gives the first device of the type that yields a stream; if creation leaves none, the search
// goes on. The result is empty when the list ends without one.
ComPtr<IUnknown> Open(ICaptureMgrEx& manager, CaptureDeviceType type) {
    ComPtr<IUnknown> stream;
    _CaptureDeviceInfo device;
    for (int i = 0; !stream && manager.GetDevice(i, &device) == S_OK; ++i) {
        if (device.type == type) manager.CreateCaptureStream(&device, stream.Put());
    }
    return stream;
}

ComPtr<IUnknown> OpenSound(ICaptureMgrEx& manager, bool mixed) {
    auto sound = Open(manager, CAPTURE_DEVICE_SYSTEM_AUDIO);
    if (mixed) {
        const auto mixer = CreateObject<ICaptureAudioMixer>(CLSID_CCaptureAudioMixer);
        mixer->AddInputStream(sound.Get());
        mixer->AddInputStream(Open(manager, CAPTURE_DEVICE_MICROPHONE).Get());
        // The mixer's output takes the place of the system's stream in `sound`, so the caller
        // handles both cases alike.
        mixer->GetOutputStream(sound.Put());
    }
    return sound;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return EXIT_FAILURE;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGUSR1, SIGUSR2, SIGINT}) sigaddset(&signals, signal);
    // Must come before the engine exists, because new threads inherit the mask. Otherwise a signal
    // could reach one of them, and the default action of these three ends the process. A signal
    // that arrives early stays pending until sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const auto manager = CreateObject<ICaptureMgrEx>(CLSID_CCaptureMgrEx);
    const auto engine = CreateObject<ICaptureEngineEx>(CLSID_CCaptureEngineEx);
    _CaptureStreamSetting video{}, audio{};
    video.encode = {.type = AV_STREAM_TYPE_VIDEO, .param = {.fourcc = FourCC("C264"), .frameRate = atof(argv[2])}};
    audio.encode = {.type = AV_STREAM_TYPE_AUDIO, .param = {.fourcc = FourCC("AAC ")}};
    // Open searches the manager's device list, so the list is refreshed first.
    manager->RefreshDevices();
    // The steps run in this order and stop at the first failure; the engine starts only with both
    // streams and the output file accepted.
    if (Failed(engine->AddCaptureStream(Open(*manager, CAPTURE_DEVICE_DESKTOP).Get(), &video)) ||
        Failed(engine->AddCaptureStream(OpenSound(*manager, argc > 3).Get(), &audio)) ||
        Failed(engine->SetOutputFile(FromUtf8(argv[1]).c_str(), FourCC("CMP4"))) || Failed(engine->Start())) {
        return EXIT_FAILURE;
    }

    for (int signal = 0; sigwait(&signals, &signal) == 0 && signal != SIGINT;) {
        // Only three signals are awaited and SIGINT ends the loop, so anything but SIGUSR1 here is
        // SIGUSR2.
        signal == SIGUSR1 ? engine->Pause() : engine->Resume();
    }
    // A Stop that fails shows in the exit code.
    return Failed(engine->Stop()) ? EXIT_FAILURE : EXIT_SUCCESS;
}
