// Files as the library uses them: no read leaves the bytes that exist, no failed write goes unnoticed, and nothing that
// is not the library's is followed, replaced or deleted.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "records go to the disk as they lie in memory");

/// The bytes of a number or a record.
template <class T>
std::span<const uint8_t> AsBytes(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

/// An open file, or none: then it is empty and every write fails.
///
/// Whatever the mode, opening never waits for the other end of a pipe, and one that would write refuses what is not a
/// regular file (a pipe, a device, a folder) before it opens it.
class File {
public:
    enum Mode {
        kRead,
        kUpdate,        ///< Reads and writes a file that exists.
        kCreate,        ///< Reads and writes a new file, or an older one after emptying it.
        kOpenOrCreate,  ///< Reads and writes a file, which is made if it is missing. What it holds stays.
        kNew,           ///< Reads and writes a file that it makes; refused if anything stands at the path.
    };
    /// Who chose the name.
    enum Origin {
        kHostPath,     ///< The host: a link there is its choice and is followed, unless it leads nowhere.
        kDerivedPath,  ///< The library, from the host's path: a link there is somebody else's, and is never followed;
                       ///< nor is a file written there that has another name.
    };

    File() = default;
    File(std::wstring_view path, Mode mode, Origin origin = kHostPath);
    File(File&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1)),
          m_bHeld(std::exchange(other.m_bHeld, false)),
          m_bNew(other.m_bNew) {}
    File& operator=(File other) noexcept;
    /// Lets go of the hold first, for every process that shares the file: a child forked without exec keeps it open.
    ~File();

    /// Opens a file for this writer alone (see TryHold). None if it cannot be opened, or if another writer holds it:
    /// then `isBusy` is set and the file is left as it was.
    static File Hold(std::wstring_view path, Mode mode, bool& isBusy, Origin origin = kHostPath);
    /// Whether anything stands at the path, a link that leads nowhere too.
    static bool Exists(std::wstring_view path);
    static void Delete(std::wstring_view path);
    /// Replaces `to` in one step.
    static bool Rename(std::wstring_view from, std::wstring_view to);

    explicit operator bool() const { return m_descriptor >= 0; }
    /// Whether opening it made it.
    bool IsNew() const { return m_bNew; }
    int64_t Size() const;
    /// Not a pipe, a device or a folder.
    bool IsRegular() const;

    // These are true only if all of it was done.
    [[nodiscard]] bool ReadAt(int64_t offset, std::span<uint8_t> bytes) const;
    [[nodiscard]] bool WriteAt(int64_t offset, std::span<const uint8_t> bytes);
    [[nodiscard]] bool Truncate(int64_t size);
    /// Returns when what was written would survive a loss of power.
    [[nodiscard]] bool Sync();
    /// Asks the system to start storing these bytes, and does not wait for it.
    void StartSync(int64_t offset, int64_t size);
    /// Deletes this file from `path`, where a link leads to it: so the link stays, and a file that another put there in
    /// its place stays too.
    void DeleteFrom(std::wstring_view path) const;
    /// Takes the advisory lock by which a writer holds a file for itself until it closes it. False if another open file
    /// holds it, in this process or another, for longer than a moment. A file system without such locks holds nothing
    /// back.
    [[nodiscard]] bool TryHold();

private:
    friend class ReplacementFile;
    File(const std::string& path, Mode mode, Origin origin);
    explicit File(int descriptor) : m_descriptor(descriptor) {}
    /// Whether the file, opened to be written, is one that may be: regular, and one of the library's own.
    bool MayWrite(Origin origin) const;
    /// Whether `path`, a link there not followed, names this file.
    bool IsAt(const std::string& path) const;

    int m_descriptor = -1;
    bool m_bHeld = false;
    bool m_bNew = false;
};

/// A file that takes the place of what stands at a host's path only once it is whole. It is written beside the file
/// that the path leads to, without a name where the file system allows, else under one of its own, and Commit puts it
/// into place; until then, and after any failure or a kill, what stood there stays as it was. For one thread at a time.
class ReplacementFile {
public:
    /// None, with a log line, if the path leads to anything but a regular file, or to nothing through a link, or if no
    /// file can be made beside it. With `hold`, also if another writer holds the file there (then `isBusy` is set),
    /// which stays held from now on, and the new one with it.
    static std::optional<ReplacementFile> Begin(std::wstring_view path, bool hold, bool& isBusy);
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    /// Deletes the new file unless it was committed.
    ~ReplacementFile();

    File& Out() { return m_file; }
    /// Puts the new file in the place of the old. With `sync`, only once it would survive a loss of power. False, with
    /// the old file left as it was, if that cannot be done.
    [[nodiscard]] bool Commit(bool sync);

private:
    ReplacementFile(std::string target, std::string temporary, File file, File held, bool replaces);
    /// Renames the new file where nothing stands, on a file system that cannot refuse to replace as it renames.
    bool PutWhereNothingStands();

    std::string m_target;     ///< Where the path leads, links followed.
    std::string m_temporary;  ///< Its name until Commit; empty while it has none.
    File m_file;
    File m_held;
    bool m_bReplaces;  ///< Whether a file stood there when it began.
    bool m_bCommitted = false;
};

/// A stretch of a file, read from its front. A copy reads on by itself. The file must outlive it.
class FileReader {
public:
    /// The whole file.
    explicit FileReader(const File& file) : m_pFile(&file), m_end(file.Size()) {}

    /// The offset in the file of the next byte.
    int64_t Position() const { return m_position; }
    int64_t Remaining() const { return m_end - m_position; }

    /// Splits off the next `size` bytes. Nothing, and no move, if that many do not remain.
    std::optional<FileReader> Take(int64_t size);
    /// Splits off the next `size` bytes, or as many as remain.
    FileReader TakeUpTo(int64_t size);

    [[nodiscard]] bool ReadInto(std::span<uint8_t> bytes);
    /// Allocates only once it knows that the bytes exist.
    std::optional<std::vector<uint8_t>> ReadBytes(int64_t size);

    /// A little-endian number, a FourCC or a record.
    template <class T>
    std::optional<T> Read() {
        T value;
        if (!ReadInto({reinterpret_cast<uint8_t*>(&value), sizeof value})) return std::nullopt;
        return value;
    }

    /// Up to `count` records: as many whole ones as remain. None if the file cannot be read.
    template <class T>
    std::vector<T> ReadUpTo(int64_t count) {
        std::vector<T> records(std::max<int64_t>(std::min<int64_t>(count, Remaining() / sizeof(T)), 0));
        if (!ReadInto({reinterpret_cast<uint8_t*>(records.data()), records.size() * sizeof(T)})) records.clear();
        return records;
    }

private:
    const File* m_pFile;
    int64_t m_position = 0;
    int64_t m_end;
};

/// Appends to a file through a buffer. After the first failure it writes nothing more, so the file never has a hole;
/// Flush() tells. The file must outlive it.
class FileWriter {
public:
    explicit FileWriter(File& file, int64_t position = 0)
        : m_file(file), m_flushed(position), m_syncStarted(position) {}

    /// The offset in the file of the next byte.
    int64_t Position() const { return m_flushed + std::ssize(m_buffer); }
    bool HasFailed() const { return m_bFailed; }

    void Write(std::span<const uint8_t> bytes);
    /// A little-endian number, a FourCC or a record.
    template <class T>
    void Put(const T& value) {
        Write(AsBytes(value));
    }
    /// All that remains of `source`. Bytes that cannot be read count as a failure.
    void Copy(FileReader source);
    /// Flushes, then replaces bytes that were written before.
    void Patch(int64_t offset, std::span<const uint8_t> bytes);

    /// Hands the buffer to the operating system, which nothing else is sure to do. False if any write has failed.
    bool Flush();
    /// Flushes, and waits for the disk.
    bool Sync();

private:
    void WriteThrough(std::span<const uint8_t> bytes);

    File& m_file;
    int64_t m_flushed;
    int64_t m_syncStarted;
    std::vector<uint8_t> m_buffer;
    bool m_bFailed = false;
};
