#include "ScreenCapture/CaptureMuxer/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Common/Text/Paths.h"

namespace {

constexpr size_t kWriteBufferBytes = 256 << 10;
constexpr int64_t kCopyBytes = 1 << 20;
constexpr int64_t kSyncStepBytes = 4 << 20;
/// How long a lock may be held by a child between its fork and its exec.
constexpr auto kForkGrace = std::chrono::milliseconds(500);

/// A path that is too long becomes the empty one, which names no file.
std::string Native(std::wstring_view path) {
    return NativePath(path).value_or("");
}

/// Repeats pread or pwrite until all of `bytes` have passed.
template <class Call, class Byte>
bool Transfer(Call call, int descriptor, int64_t offset, std::span<Byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = call(descriptor, bytes.data(), bytes.size(), offset);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes = bytes.subspan(count);
        offset += count;
    }
    return true;
}

}  // namespace

File::File(std::wstring_view path, Mode mode) {
    const int access = mode == kRead           ? O_RDONLY
                       : mode == kUpdate       ? O_RDWR
                       : mode == kOpenOrCreate ? O_RDWR | O_CREAT
                                               : O_RDWR | O_CREAT | O_TRUNC;
    // Without O_NONBLOCK, a path that names a pipe would wait for its other end.
    m_descriptor = open(Native(path).c_str(), access | O_CLOEXEC | O_NONBLOCK, 0666);
}

File& File::operator=(File other) noexcept {
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

File::~File() {
    if (m_descriptor >= 0) close(m_descriptor);
}

File File::Hold(std::wstring_view path, Mode mode, bool& isBusy) {
    File file(path, mode == kCreate ? kOpenOrCreate : mode);
    isBusy = file && !file.TryHold();
    if (isBusy || !file) return {};
    if (mode == kCreate && !file.Truncate(0)) return {};
    return file;
}

bool File::Exists(std::wstring_view path) {
    return access(Native(path).c_str(), F_OK) == 0;
}

void File::Delete(std::wstring_view path) {
    unlink(Native(path).c_str());
}

bool File::Rename(std::wstring_view from, std::wstring_view to) {
    return rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

int64_t File::Size() const {
    struct stat status {};
    return fstat(m_descriptor, &status) == 0 ? status.st_size : 0;
}

bool File::IsRegular() const {
    struct stat status {};
    return fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool File::ReadAt(int64_t offset, std::span<uint8_t> bytes) const {
    return Transfer(pread, m_descriptor, offset, bytes);
}

bool File::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    return Transfer(pwrite, m_descriptor, offset, bytes);
}

bool File::Truncate(int64_t size) {
    return ftruncate(m_descriptor, size) == 0;
}

bool File::Sync() {
    return fdatasync(m_descriptor) == 0 || errno == EINVAL;  // EINVAL: this kind of file has nothing to sync.
}

void File::StartSync(int64_t offset, int64_t size) {
    sync_file_range(m_descriptor, offset, size, SYNC_FILE_RANGE_WRITE);
}

bool File::TryHold() {
    // An flock belongs to the open file, not to the process: two multiplexers of one host keep each other off too. But
    // so a child that the host forks holds it as well, until it execs; that one is waited out.
    const auto deadline = std::chrono::steady_clock::now() + kForkGrace;
    while (flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<FileReader> FileReader::Take(int64_t size) {
    if (size < 0 || size > Remaining()) return std::nullopt;
    return TakeUpTo(size);
}

FileReader FileReader::TakeUpTo(int64_t size) {
    FileReader front = *this;
    m_position += std::clamp<int64_t>(size, 0, Remaining());
    front.m_end = m_position;
    return front;
}

bool FileReader::ReadInto(std::span<uint8_t> bytes) {
    if (std::ssize(bytes) > Remaining() || !m_pFile->ReadAt(m_position, bytes)) return false;
    m_position += std::ssize(bytes);
    return true;
}

std::optional<std::vector<uint8_t>> FileReader::ReadBytes(int64_t size) {
    if (size < 0 || size > Remaining()) return std::nullopt;
    std::vector<uint8_t> bytes(size);
    if (!ReadInto(bytes)) return std::nullopt;
    return bytes;
}

void FileWriter::Write(std::span<const uint8_t> bytes) {
    if (m_buffer.size() + bytes.size() > kWriteBufferBytes) Flush();
    if (bytes.size() > kWriteBufferBytes) return WriteThrough(bytes);
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void FileWriter::Copy(FileReader source) {
    while (source.Remaining() > 0 && !m_bFailed) {
        if (const auto piece = source.ReadBytes(std::min(source.Remaining(), kCopyBytes))) {
            Write(*piece);
        } else {
            m_bFailed = true;
        }
    }
}

void FileWriter::Patch(int64_t offset, std::span<const uint8_t> bytes) {
    m_bFailed = !Flush() || !m_file.WriteAt(offset, bytes);
}

bool FileWriter::Flush() {
    WriteThrough(m_buffer);
    m_buffer.clear();
    return !m_bFailed;
}

bool FileWriter::Sync() {
    m_bFailed = !Flush() || !m_file.Sync();
    return !m_bFailed;
}

void FileWriter::WriteThrough(std::span<const uint8_t> bytes) {
    m_bFailed = m_bFailed || !m_file.WriteAt(m_flushed, bytes);
    m_flushed += std::ssize(bytes);

    // A disk that keeps pace leaves little for the final sync to wait for, and little for a loss of power to take.
    if (m_flushed - m_syncStarted < kSyncStepBytes) return;
    m_file.StartSync(m_syncStarted, m_flushed - m_syncStarted);
    m_syncStarted = m_flushed;
}
