// A disk that writes only so many bytes a second, for both contestants alike: preloaded into a recorder, it holds each
// write to a file under SLOW_DISK_FOLDER until a disk of SLOW_DISK_BYTES_PER_SECOND would have taken it. Writes wait
// for each other, as they would for one disk.
//
//   LD_PRELOAD=libSlowDisk.so SLOW_DISK_FOLDER=/tmp/x SLOW_DISK_BYTES_PER_SECOND=200000 recorder ...

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct SlowDisk {
    std::string folder;
    double bytesPerSecond = 0;
    std::mutex lock;
    Clock::time_point freeAt = Clock::now();

    SlowDisk() {
        const char* path = getenv("SLOW_DISK_FOLDER");
        const char* rate = getenv("SLOW_DISK_BYTES_PER_SECOND");
        if (path && rate) {
            folder = std::string(path) + "/";
            bytesPerSecond = atof(rate);
        }
    }

    bool Watches(int descriptor) const {
        if (bytesPerSecond <= 0) return false;
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        return length > 0 && std::string_view(target, length).starts_with(folder);
    }

    /// Holds the caller until the disk would have taken `bytes`.
    void Take(size_t bytes) {
        std::lock_guard hold(lock);
        const auto start = std::max(Clock::now(), freeAt);
        freeAt =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / bytesPerSecond));
        std::this_thread::sleep_until(freeAt);
    }
};

SlowDisk& Disk() {
    static SlowDisk disk;
    return disk;
}

template <class Function>
Function* Real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int descriptor, const void* bytes, size_t size) {
    static auto* real = Real<ssize_t(int, const void*, size_t)>("write");
    if (Disk().Watches(descriptor)) Disk().Take(size);
    return real(descriptor, bytes, size);
}

__attribute__((visibility("default"))) ssize_t pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
    static auto* real = Real<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    if (Disk().Watches(descriptor)) Disk().Take(size);
    return real(descriptor, bytes, size, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int descriptor, const void* bytes, size_t size, off_t offset) {
    static auto* real = Real<ssize_t(int, const void*, size_t, off_t)>("pwrite64");
    if (Disk().Watches(descriptor)) Disk().Take(size);
    return real(descriptor, bytes, size, offset);
}

__attribute__((visibility("default"))) ssize_t writev(int descriptor, const iovec* parts, int count) {
    static auto* real = Real<ssize_t(int, const iovec*, int)>("writev");
    if (Disk().Watches(descriptor)) {
        size_t size = 0;
        for (int i = 0; i < count; ++i) size += parts[i].iov_len;
        Disk().Take(size);
    }
    return real(descriptor, parts, count);
}
}
