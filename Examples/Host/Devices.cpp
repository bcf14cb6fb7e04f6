/*
 * Fetches the capture devices from the library's manager and prints a line for each, its kind and
 * then its name.
 */
#include <cstdio>

#include "Examples/Host/Host.h"

namespace {

const char* KindOf(const _CaptureDeviceInfo& device) {
    switch (device.type) {
        case CAPTURE_DEVICE_DESKTOP: return "desktop";
        case CAPTURE_DEVICE_SYSTEM_AUDIO: return "system sound";
        case CAPTURE_DEVICE_MICROPHONE: return "microphone";
        default: return "external";
    }
}

}  // namespace

std::vector<_CaptureDeviceInfo> ListDevices(ICaptureMgrEx& manager) {
    // The refresh comes before the count, which sizes the vector and bounds the indexes. A count
    // left at 0 gives an empty list.
    manager.RefreshDevices();
    int count = 0;
    manager.GetDeviceCount(&count);
    std::vector<_CaptureDeviceInfo> devices(count);
    for (int i = 0; i < count; ++i) manager.GetDevice(i, &devices[i]);
    return devices;
}

void PrintDevices() {
    const auto manager = CreateObject<ICaptureMgrEx>(CLSID_CCaptureMgrEx);
    for (const auto& device : ListDevices(*manager)) printf("%-14s%s\n", KindOf(device), Utf8(device.name).c_str());
}
