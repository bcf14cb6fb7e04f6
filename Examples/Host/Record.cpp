#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "Examples/Host/Host.h"

namespace {

using Seconds = std::chrono::duration<double>;

/// The stream of the first device of a type, or of the one with this name. Empty if there is none to be had.
ComPtr<IUnknown> OpenDevice(ICaptureMgrEx& manager, CaptureDeviceType type,
                            const std::optional<std::string>& name = {}) {
    const auto devices = ListDevices(manager);
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const _CaptureDeviceInfo& candidate) {
        return candidate.type == type && (!name || Utf8(candidate.name) == *name);
    });
    ComPtr<IUnknown> stream;
    if (device != devices.end()) manager.CreateCaptureStream(&*device, stream.Put());
    return stream;
}

/// The desktop, through the filter that draws the cursor.
ComPtr<ICaptureVideoAnimation> OpenPicture(ICaptureMgrEx& manager) {
    auto cursor = CreateObject<ICaptureVideoAnimation>(CLSID_CCaptureVideoAnimation);
    cursor->SetInputStream(OpenDevice(manager, CAPTURE_DEVICE_DESKTOP).Get());
    return cursor;
}

/// The cursor filter counts from the desktop's corner, and needs to know where the recorded display begins.
void PlaceCursor(ICaptureVideoAnimation& cursor, const RecordOptions& options) {
    std::vector<int> origin = options.origin.value_or(DisplayOrigin(options.display));
    const auto control = Query<ICaptureStreamControl>(&cursor);
    control->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT, &origin[0]);
    control->Control(CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP, &origin[1]);
}

/// The system's sound; with a microphone, the two through the mixer.
ComPtr<IUnknown> OpenSound(ICaptureMgrEx& manager, const std::optional<std::string>& microphoneName) {
    auto system = OpenDevice(manager, CAPTURE_DEVICE_SYSTEM_AUDIO);
    if (!system) throw Failure("there is no system sound to record; start PulseAudio or PipeWire, or pass --no-sound");
    if (!microphoneName) return system;

    const auto microphone = OpenDevice(manager, CAPTURE_DEVICE_MICROPHONE, microphoneName);
    if (!microphone) {
        throw Failure("cannot open the microphone '" + *microphoneName + "'; take a name from 'capture-host devices'");
    }
    const auto mixer = CreateObject<ICaptureAudioMixer>(CLSID_CCaptureAudioMixer);
    mixer->AddInputStream(system.Get());
    mixer->AddInputStream(microphone.Get());

    ComPtr<IUnknown> mix;
    mixer->GetOutputStream(mix.Put());
    return mix;
}

void AddPicture(ICaptureEngineEx& engine, ICaptureMgrEx& manager, const RecordOptions& options) {
    _CaptureStreamSetting setting{.screenId = options.display, .quality = options.quality};
    setting.encode = {.type = AV_STREAM_TYPE_VIDEO,
                      .param = {.fourcc = FourCC("C264"), .frameRate = options.frameRate}};
    if (options.crop != std::array<int, 4>{}) {
        const auto [x, y, width, height] = options.crop;
        if (width < 2 || height < 2) throw Failure("that crop is empty; give it a width and a height of at least 2");
        setting.crop = {x, y, x + width - 1, y + height - 1};
    }
    const auto cursor = OpenPicture(manager);
    ComPtr<IUnknown> picture;
    cursor->GetOutputStream(picture.Put());
    if (Failed(engine.AddCaptureStream(picture.Get(), &setting))) {
        throw Failure("cannot capture the screen; check that DISPLAY names a running X server, and any --crop");
    }
    // Only now, since the X server has answered the library: a server that hangs would hold this host up.
    PlaceCursor(*cursor, options);
}

void AddSound(ICaptureEngineEx& engine, ICaptureMgrEx& manager, const RecordOptions& options) {
    _CaptureStreamSetting setting{};
    setting.encode = {.type = AV_STREAM_TYPE_AUDIO, .param = {.fourcc = FourCC("AAC ")}};
    if (Failed(engine.AddCaptureStream(OpenSound(manager, options.microphone).Get(), &setting))) {
        throw Failure("cannot capture the sound; check the sound server, or pass --no-sound");
    }
}

/// Runs on the engine's thread. On a terminal the line is written over.
int ShowElapsedTime(void* /*user*/, int message, int milliseconds, int /*param2*/) {
    if (message == CAPTURE_MESSAGE_DISK_BEHIND) {
        printf("%s%s\n", isatty(STDOUT_FILENO) ? "\r\033[K" : "",
               milliseconds ? "The disk cannot keep up: pictures are left out until it does; the sound is kept"
                            : "The disk has caught up");
        fflush(stdout);
        return 0;
    }
    if (message != CAPTURE_MESSAGE_RECORD_TIME) return 0;
    const int seconds = milliseconds / 1000;
    printf("Recording %d:%02d%s", seconds / 60, seconds % 60, isatty(STDOUT_FILENO) ? "  (Ctrl-C stops)\r" : "\n");
    fflush(stdout);
    return 0;
}

/// Holds back the signals that ask the program to end, so that they end the recording instead. It must be made before
/// the library starts any thread, as threads inherit this.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&m_signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&m_signals, signal);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    }

    /// Waits for one of them, or until the time is up. Returns how long that took.
    Seconds Wait(Seconds limit) const {
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] { return Seconds(std::chrono::steady_clock::now() - start); };
        constexpr timespec kStep{0, 20'000'000};
        while (elapsed() < limit && sigtimedwait(&m_signals, nullptr, &kStep) < 0) continue;
        return elapsed();
    }

private:
    sigset_t m_signals{};
};

}  // namespace

void Record(const RecordOptions& options) {
    const std::string name = options.file.string();
    // A link that leads nowhere counts too: the library would not write through it.
    if (std::filesystem::symlink_status(options.file).type() != std::filesystem::file_type::not_found &&
        !options.overwrite)
        throw Failure(name + " exists; choose another name or pass --overwrite");

    const StopSignals stopSignals;
    const auto manager = CreateObject<ICaptureMgrEx>(CLSID_CCaptureMgrEx);
    const auto engine = CreateObject<ICaptureEngineEx>(CLSID_CCaptureEngineEx);
    AddPicture(*engine, *manager, options);
    if (!options.noSound) AddSound(*engine, *manager, options);
    engine->SetCaptureCallback(ShowElapsedTime, nullptr);
    if (Failed(engine->SetOutputFile(Wide(options.file).c_str(), FourCC("CMP4")))) {
        throw Failure("that path is too long; choose a shorter one");
    }

    const HRESULT started = engine->Start();
    if (started == E_OPEN_FILE) {
        throw Failure("cannot write " + name +
                      "; choose a folder that you may write to, and a file that no other "
                      "recording is writing");
    }
    if (started == E_NO_THREAD) {
        throw Failure("cannot start recording: the system starts no more threads; close some programs and try again");
    }
    if (started == E_OUTOFMEMORY) throw Failure("cannot start recording: memory ran out; close some programs");
    if (Failed(started)) throw Failure("cannot start recording; run again with SCREENCAPTURE_LOG=stderr to see why");

    const Seconds length = stopSignals.Wait(options.seconds ? Seconds(*options.seconds) : Seconds::max());
    const HRESULT stopped = engine->Stop();
    if (stopped == E_OUTOFMEMORY) {
        throw Failure("cannot finish " + name +
                      ": memory ran out; close some programs, then run 'capture-host repair' "
                      "on it");
    }
    if (Failed(stopped)) {
        throw Failure("cannot finish " + name + "; make room on its disk, then run 'capture-host repair' on it");
    }
    const char* const lineStart = isatty(STDOUT_FILENO) ? "\r\033[K" : "";
    std::error_code gone;
    if (!is_regular_file(options.file, gone)) {
        // The file was written whole wherever it went; only its name is not there any more.
        printf("%sRecorded %.1f s, but %s was renamed or deleted while it was recorded\n", lineStart, length.count(),
               name.c_str());
        return;
    }
    printf("%sRecorded %s: %.1f s, %s\n", lineStart, name.c_str(), length.count(), SizeText(options.file).c_str());
}
