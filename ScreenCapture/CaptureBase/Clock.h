// The capture clock. It comes from a companion library, so that the host's own streams can keep the same time.
#pragma once

#include <atomic>

#include "Common/Media/Time.h"
#include "Common/Threading/BaseThread.h"
#include "Interface/Companions.h"

/// Set, for good, once all three functions below are found. Without it a component's Init fails.
extern std::atomic<bool> g_IsInitBaseOk;
extern std::atomic<decltype(ZR_GetTimeBaseNS)*> Zr_GetTimeBaseNS;
extern std::atomic<decltype(ZR_GetTimeNS)*> Zr_GetTimeNS;
extern std::atomic<decltype(ZR_SleepToNS)*> Zr_SleepToNS;

/// Loads the clock unless that has been done; a failure is logged. Safe from any thread.
bool LoadCaptureBase();

/// The library's start-up, which a creation function retries if it failed: routes FFmpeg's messages into the log and
/// loads the clock. Safe from any thread.
bool InitDll();

/// Whether the clock is loaded. If not, logs the Init failure of the component that `tag` ("[CCaptureBase]") names.
bool RequireClock(const wchar_t* tag);

/// The time in nanoseconds; 0 without a clock.
int64_t NowNs();

/// A reading of CLOCK_MONOTONIC as a time of the capture clock.
int64_t FromMonotonicNs(int64_t monotonic);

/// Sleeps until `deadline` and returns the nanoseconds by which it is late, 0 when on time. A long sleep ends early
/// once `worker` is aborted.
int64_t SleepToNs(int64_t deadline, const BaseThread& worker);
