/*
 * Takes the place of the system calls that change files, through the linker's `--wrap` names. Each
 * wrapper describes its call as a `Change`, and `Intercept` asks the living spy's function whether
 * it may go ahead or has to fail with `ENOSPC`. The spy's settings are globals, so only one spy
 * can work at a time.
 */
#include "Tests/CaptureMuxer/DiskSpy.h"

#include <unistd.h>

#include <mutex>

extern "C" {
decltype(pwrite) __real_pwrite, __wrap_pwrite;
decltype(fdatasync) __wrap_fdatasync;
decltype(ftruncate) __real_ftruncate, __wrap_ftruncate;
decltype(unlink) __real_unlink, __wrap_unlink;
}

namespace {

std::mutex g_lock;
std::function<bool(const DiskSpy::Change&)> g_allow;
size_t g_maxWriteBytes = SIZE_MAX;

fs::path PathOf(int descriptor) {
    std::error_code ignored;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ignored);
}

template <class Call>
auto Intercept(const DiskSpy::Change& change, Call call) -> decltype(call()) {
    // Held during the call as well as the question, so changes happen one after another in the
    // order in which they were allowed.
    const std::lock_guard lock(g_lock);
    if (!g_allow || change.file.empty() || g_allow(change)) return call();
    errno = ENOSPC;
    return -1;
}

}  // namespace

DiskSpy::DiskSpy(std::function<bool(const Change&)> allow, size_t maxWriteBytes) {
    g_allow = std::move(allow);
    g_maxWriteBytes = maxWriteBytes;
}

DiskSpy::~DiskSpy() {
    g_allow = nullptr;
    g_maxWriteBytes = SIZE_MAX;
}

ssize_t __wrap_pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
    // The caller sees a short write and has to send the rest: 10 bytes under a limit of 4 arrive
    // as 4, 4 and 2.
    size = std::min(size, g_maxWriteBytes);
    return Intercept({DiskSpy::kWrite, PathOf(descriptor), offset, size},
                     [&] { return __real_pwrite(descriptor, bytes, size, offset); });
}

int __wrap_fdatasync(int descriptor) {
    // No test here loses power, so none has to wait for the disk.
    return Intercept({DiskSpy::kSync, PathOf(descriptor)}, [] { return 0; });
}

int __wrap_ftruncate(int descriptor, off_t size) noexcept {
    return Intercept({DiskSpy::kTruncate, PathOf(descriptor)}, [&] { return __real_ftruncate(descriptor, size); });
}

int __wrap_unlink(const char* path) noexcept {
    return Intercept({DiskSpy::kDelete, path}, [&] { return __real_unlink(path); });
}
