#include "Common/Files/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Common/Text/Paths.h"
#include "Interface/Companions.h"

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

File::File(std::wstring_view path, Mode mode, Origin origin) : File(Native(path), mode, origin) {}

File::File(const std::string& path, Mode mode, Origin origin) {
    // Without O_NONBLOCK, a path that names a pipe would wait for its other end.
    const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (origin == kDerivedPath ? O_NOFOLLOW : 0);
    if (mode == kRead) {
        m_descriptor = open(path.c_str(), O_RDONLY | flags);
        return;
    }
    // Opening a device can be enough to change it, so what is there is looked at first; and again once it is open, in
    // case it was replaced in between.
    struct stat status {};
    const int found = origin == kDerivedPath ? lstat(path.c_str(), &status) : stat(path.c_str(), &status);
    if (found == 0 && (mode == kNew || !S_ISREG(status.st_mode))) {
        errno = EEXIST;
        return;
    }

    if (mode != kUpdate) {
        // Never made through a link: one that leads nowhere is refused, as it would make a file wherever it points.
        m_descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
        m_bNew = m_descriptor >= 0;
        if (!m_bNew && (errno != EEXIST || mode == kNew)) return;
    }
    if (!m_bNew) m_descriptor = open(path.c_str(), O_RDWR | flags);
    if (m_descriptor >= 0 && (!MayWrite(origin) || (mode == kCreate && !m_bNew && !Truncate(0)))) *this = File();
}

File& File::operator=(File other) noexcept {
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_bHeld, other.m_bHeld);
    std::swap(m_bNew, other.m_bNew);
    return *this;
}

File::~File() {
    if (m_descriptor < 0) return;
    if (m_bHeld) flock(m_descriptor, LOCK_UN);
    close(m_descriptor);
}

File File::Hold(std::wstring_view path, Mode mode, bool& isBusy, Origin origin) {
    File file(path, mode == kCreate ? kOpenOrCreate : mode, origin);
    isBusy = file && !file.TryHold();
    if (isBusy || !file) return {};
    if (mode == kCreate && !file.Truncate(0)) return {};
    return file;
}

bool File::Exists(std::wstring_view path) {
    struct stat status {};
    return lstat(Native(path).c_str(), &status) == 0;
}

void File::Delete(std::wstring_view path) {
    unlink(Native(path).c_str());
}

bool File::Rename(std::wstring_view from, std::wstring_view to) {
    return rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

void File::DeleteFrom(std::wstring_view path) const {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(Native(path).c_str(), nullptr), &std::free);
    if (resolved && IsAt(resolved.get())) unlink(resolved.get());
}

bool File::IsAt(const std::string& path) const {
    struct stat named {};
    struct stat opened {};
    return lstat(path.c_str(), &named) == 0 && fstat(m_descriptor, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

int64_t File::Size() const {
    struct stat status {};
    return fstat(m_descriptor, &status) == 0 ? status.st_size : 0;
}

bool File::IsRegular() const {
    struct stat status {};
    return fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool File::MayWrite(Origin origin) const {
    // A second name for the file at a name that the library derives is somebody else's: a link made to their file, or
    // a copy of the folder that shares its files with it.
    struct stat status {};
    return fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           (origin == kHostPath || status.st_nlink == 1);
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
    m_bHeld = true;
    return true;
}

namespace {

std::optional<ReplacementFile> Refuse(const wchar_t* reason, std::wstring_view path) {
    ZRLogEx(L"Error: [File] %ls:%ls", reason, std::wstring(path).c_str());
    return std::nullopt;
}

/// The name by which a file without one can be linked into its folder.
std::string UnnamedPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

/// The new file takes the place of the old, and so its permissions, and its owner as far as this process may give it.
void KeepOwnerAndPermissions(int descriptor, const struct stat& old) {
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0 && fchown(descriptor, -1, old.st_gid) != 0) {
        // Another's file, in a group that is not this process's: the new one is this process's own.
    }
    fchmod(descriptor, old.st_mode & 07777);
}

/// A name beside `target` that no other writer, of this process or another, picks at the same time.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> s_nCount = 0;
    return target + "." + std::to_string(getpid()) + "-" + std::to_string(s_nCount++) + ".part";
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::Begin(std::wstring_view path, bool hold, bool& isBusy) {
    constexpr int kNameAttempts = 8;
    isBusy = false;
    // An empty path is what a host's refused one left: it names no file, and the temporary would go anywhere.
    const auto native = NativePath(path);
    if (!native || native->empty()) return Refuse(L"The path is empty, too long or has no UTF-8 form", path);

    // A link is the host's choice: the file that it leads to is replaced, and the link stays.
    std::string target = *native;
    struct stat status {};
    bool replaces = lstat(target.c_str(), &status) == 0;
    if (replaces && S_ISLNK(status.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(target.c_str(), nullptr), &std::free);
        if (!resolved || stat(resolved.get(), &status) != 0)
            return Refuse(L"Cannot write through a link that leads nowhere", path);
        target = resolved.get();
    }
    if (replaces && !S_ISREG(status.st_mode)) return Refuse(L"Cannot replace what is not a regular file", path);
    // One that may not be written to is not replaced either, though its folder would allow it.
    if (replaces && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return Refuse(L"Cannot write File", path);
    }

    File held;
    if (hold && replaces) {
        held = File(target, File::kRead, File::kHostPath);
        isBusy = held && !held.TryHold();
        if (isBusy) return Refuse(L"Another writer holds File", path);
    }
    // Without a name until Commit, so that a process that dies on the way leaves nothing of it. Where the file system
    // cannot make such a file, or the system cannot name it later, it is made under a name of its own.
    const size_t slash = target.find_last_of('/');
    File file(open(slash == std::string::npos ? "." : target.substr(0, slash + 1).c_str(),
                   O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (file && access(UnnamedPath(file.m_descriptor).c_str(), F_OK) != 0) file = File();
    std::string temporary;
    for (int attempt = 0; !file && attempt < kNameAttempts; ++attempt) {
        temporary = TemporaryName(target);
        file = File(temporary, File::kNew, File::kDerivedPath);
        if (!file && errno != EEXIST) break;
    }
    if (!file) return Refuse(L"Cannot create a file beside File", path);

    if (replaces) KeepOwnerAndPermissions(file.m_descriptor, status);
    if (hold) static_cast<void>(file.TryHold());
    return ReplacementFile(std::move(target), std::move(temporary), std::move(file), std::move(held), replaces);
}

ReplacementFile::ReplacementFile(std::string target, std::string temporary, File file, File held, bool replaces)
    : m_target(std::move(target)),
      m_temporary(std::move(temporary)),
      m_file(std::move(file)),
      m_held(std::move(held)),
      m_bReplaces(replaces) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_file(std::move(other.m_file)),
      m_held(std::move(other.m_held)),
      m_bReplaces(other.m_bReplaces),
      m_bCommitted(other.m_bCommitted) {}

ReplacementFile::~ReplacementFile() {
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
}

bool ReplacementFile::Commit(bool sync) {
    if (m_bCommitted || (sync && !m_file.Sync())) return false;
    // The file that stood there may have been moved away meanwhile, and another writer's put in its place: it stays.
    if (m_held && !m_held.IsAt(m_target)) return false;
    // Where nothing stood, something may have come meanwhile: another writer's recording, which must stay. So a new
    // name is only ever linked where nothing stands.
    if (m_temporary.empty()) {
        const std::string unnamed = UnnamedPath(m_file.m_descriptor);
        if (m_bReplaces) m_temporary = TemporaryName(m_target);
        const std::string& name = m_bReplaces ? m_temporary : m_target;
        if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            m_temporary.clear();
            return false;
        }
        if (!m_bReplaces) return m_bCommitted = true;
    }
    int renamed =
        renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(), m_bReplaces ? 0 : RENAME_NOREPLACE);
    // A file system without that kind of renaming.
    if (renamed != 0 && errno == EINVAL && !m_bReplaces) renamed = PutWhereNothingStands() ? 0 : -1;
    if (renamed != 0) return false;
    m_temporary.clear();
    return m_bCommitted = true;
}

bool ReplacementFile::PutWhereNothingStands() {
    if (link(m_temporary.c_str(), m_target.c_str()) == 0) {
        unlink(m_temporary.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // Nor any links, as on FAT: the name is taken first by an empty file, held so that no other writer takes it up,
    // which the new one then replaces.
    File placeholder(m_target, File::kNew, File::kDerivedPath);
    if (!placeholder || !placeholder.TryHold()) return false;
    if (rename(m_temporary.c_str(), m_target.c_str()) == 0) return true;
    unlink(m_target.c_str());
    return false;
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
