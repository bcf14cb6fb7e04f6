#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Examples/Host/Host.h"

namespace {

/// The metadata reader accepts finished recordings only.
bool IsFinished(const std::filesystem::path& file) {
    return CreateObject<ICaptureMetaDataGet>(CLSID_CCaptureMetaDataGet)->InitWidthPath(Wide(file).c_str()) == S_OK;
}

/// Whether a recording or a repair of another program is writing the file: they hold it while they do.
bool IsBusy(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool isBusy = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return isBusy;
}

/// Keeps a second sample host from repairing the file at the same time. It does not keep the library's repair off the
/// file: this kind of lock and the one that the library takes never meet.
class RepairLock {
public:
    explicit RepairLock(const std::filesystem::path& file)
        : m_descriptor(open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        m_bHeldByAnother =
            m_descriptor >= 0 && fcntl(m_descriptor, F_OFD_SETLK, &whole) != 0 && (errno == EAGAIN || errno == EACCES);
    }
    RepairLock(const RepairLock&) = delete;
    RepairLock& operator=(const RepairLock&) = delete;
    ~RepairLock() {
        if (m_descriptor >= 0) close(m_descriptor);
    }

    /// A file that cannot be opened or locked is left to the repair, which says why.
    bool IsHeldByAnother() const { return m_bHeldByAnother; }

private:
    int m_descriptor;
    bool m_bHeldByAnother = false;
};

}  // namespace

void Repair(const std::filesystem::path& file) {
    const std::string name = file.string();
    const std::string index = name + ".midx";
    // What is not a file is no recording, and is not even opened: opening a device can be enough to change it.
    std::error_code unknown;
    switch (std::filesystem::status(file, unknown).type()) {
        case std::filesystem::file_type::regular: break;
        case std::filesystem::file_type::not_found:
            if (std::filesystem::is_symlink(file, unknown)) throw Failure(name + " is a link that leads nowhere");
            throw Failure("there is no " + name + "; check the name");
        default: throw Failure(name + " is not a recording; check the name");
    }
    const RepairLock lock(file);
    if (IsBusy(file) || lock.IsHeldByAnother()) {
        throw Failure(name + " is being written or repaired by another program; try again later");
    }

    const bool wasFinished = IsFinished(file);
    const bool hadIndex = std::filesystem::exists(index);
    CaptureFixMP4File(Wide(file).c_str());
    const bool hasIndex = std::filesystem::exists(index);

    // The repair gives no result: what changed tells.
    if (wasFinished) {
        printf("%s is complete; there was nothing to repair\n", name.c_str());
        if (hasIndex) printf("Its recovery index %s is left over and may be deleted\n", index.c_str());
    } else if (IsFinished(file)) {
        printf("Repaired %s: %s\n", name.c_str(), SizeText(file).c_str());
        if (hasIndex) printf("But its recovery index %s could not be deleted; delete it yourself\n", index.c_str());
    } else if (!hadIndex) {
        throw Failure("cannot repair " + name + " without its recovery index; put " + index + " back beside it");
    } else {
        throw Failure("cannot repair " + name + "; run again with SCREENCAPTURE_LOG=stderr to see why");
    }
}
