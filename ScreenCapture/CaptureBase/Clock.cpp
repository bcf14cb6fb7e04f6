/*
 * Binds the capture clock's three functions from a library and wraps them for the streams.
 * LoadCaptureBase fills the function pointers and then sets g_IsInitBaseOk, which the wrappers
 * test before they call through a pointer, so each has an answer without a clock too.
 */
#include "ScreenCapture/CaptureBase/Clock.h"

#include <chrono>

#include "Common/Media/Ffmpeg.h"
#include "Common/Text/AppFolder.h"

std::atomic<bool> g_IsInitBaseOk = false;
std::atomic<decltype(ZR_GetTimeBaseNS)*> Zr_GetTimeBaseNS = nullptr;
std::atomic<decltype(ZR_GetTimeNS)*> Zr_GetTimeNS = nullptr;
std::atomic<decltype(ZR_SleepToNS)*> Zr_SleepToNS = nullptr;

namespace {

/// The clock's sleep cannot be interrupted, so this is how long a stop may have to wait for it.
constexpr int64_t kLongestSleep = 250 * kNanosecondsPerMillisecond;

template <class Function>
bool Resolve(const AppLibrary& library, const char* name, std::atomic<Function*>& function) {
    function = library.Find<Function>(name);
    if (!function) ZRLogEx(L"Error: CaptureBaseService GetProcAddress %s Failed", name);
    // A failed lookup leaves null in the pointer; the flag then stays false, which keeps the
    // wrappers from calling it.
    return function != nullptr;
}

}  // namespace

bool LoadCaptureBase() {
    if (g_IsInitBaseOk) return true;

    const AppLibrary library(L"libTrelmund.dylib");
    if (!library) {
        ZRLogEx(L"Error: CaptureBaseService LoadLibrary Trelmund.dll Or libTrelmund.dylib Failed");
        return false;
    }
    if (!Resolve(library, "ZR_GetTimeBaseNS", Zr_GetTimeBaseNS) || !Resolve(library, "ZR_GetTimeNS", Zr_GetTimeNS) ||
        !Resolve(library, "ZR_SleepToNS", Zr_SleepToNS)) {
        return false;
    }
    // Set last, so whoever sees true finds all three pointers filled.
    g_IsInitBaseOk = true;
    return true;
}

bool InitDll() {
    RouteFfmpegLog();
    return LoadCaptureBase();
}

bool RequireClock(const wchar_t* tag) {
    if (g_IsInitBaseOk) return true;
    ZRLogEx(L"%ls Error: Init Failed g_IsInitBaseOk Is FALSE", tag);
    return false;
}

int64_t NowNs() {
    return g_IsInitBaseOk ? Zr_GetTimeNS.load()() : 0;
}

int64_t FromMonotonicNs(int64_t monotonic) {
    // Without a clock the base counts as 0 and the reading comes back unchanged.
    return monotonic - (g_IsInitBaseOk ? Zr_GetTimeBaseNS.load()() : 0);
}

int64_t SleepToNs(int64_t deadline, const BaseThread& worker) {
    if (!g_IsInitBaseOk) {
        // A host that ignored a failed Init gets no pacing, but no spinning thread either.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    // A deadline 600 ms away is slept as 250, 250 and a final 100 ms, with a look at the abort
    // flag before each long slice.
    for (int64_t now = NowNs(); deadline - now > kLongestSleep; now = NowNs()) {
        // This 0 does not mean that the deadline was reached, so a caller that cares must compare
        // the time itself, as PacedSilence::svc does.
        if (worker.IsAborted()) return 0;
        Zr_SleepToNS.load()(now + kLongestSleep);
    }
    return Zr_SleepToNS.load()(deadline);
}
