#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Files/File.h"
#include "Tests/Support/Files.h"

extern "C" {
decltype(access) __real_access, __wrap_access;
decltype(renameat2) __real_renameat2, __wrap_renameat2;
decltype(link) __real_link, __wrap_link;
}

namespace {

/// What the file system that the tests write on can do. Each kind leaves out more.
enum Abilities {
    kEverything,
    kNoUnnamedFiles,          ///< As over FUSE, or where the system gives no name to a file opened without one.
    kNoLinksNorSafeRenaming,  ///< As on FAT, neither a hard link nor a rename that refuses to replace.
};
Abilities g_abilities = kEverything;

/// For a while, a file system of fewer abilities.
class FileSystemWith {
public:
    explicit FileSystemWith(Abilities abilities) { g_abilities = abilities; }
    FileSystemWith(const FileSystemWith&) = delete;
    FileSystemWith& operator=(const FileSystemWith&) = delete;
    ~FileSystemWith() { g_abilities = kEverything; }
};

}  // namespace

int __wrap_access(const char* path, int mode) noexcept {
    if (g_abilities != kEverything && std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        errno = ENOENT;
        return -1;
    }
    return __real_access(path, mode);
}

int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (g_abilities == kNoLinksNorSafeRenaming && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return __real_renameat2(fromFolder, from, toFolder, to, flags);
}

int __wrap_link(const char* from, const char* to) noexcept {
    if (g_abilities == kNoLinksNorSafeRenaming) {
        errno = EPERM;
        return -1;
    }
    return __real_link(from, to);
}

namespace {

using testing::ElementsAre;

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

bool Write(ReplacementFile& file, std::string_view text) {
    return file.Out().WriteAt(0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::optional<ReplacementFile> Begin(const fs::path& path) {
    bool isBusy = false;
    return ReplacementFile::Begin(Wide(path), false, isBusy);
}

TEST(ReplacementFile, TakesThePlaceOfWhatStoodThereOnlyWhenWholeOnEveryFileSystem) {
    // Another user's file, where this process may give it to them.
    const bool isRoot = getuid() == 0;
    const uid_t owner = isRoot ? 4321 : getuid();
    const gid_t group = isRoot ? 4321 : getgid();
    for (const Abilities abilities : {kEverything, kNoUnnamedFiles, kNoLinksNorSafeRenaming}) {
        SCOPED_TRACE(abilities);
        const TempFolder folder;
        const fs::path older = folder / "older.jpg", added = folder / "added.jpg", taken = folder / "taken.jpg";
        WriteText(older, "older picture");
        ASSERT_EQ(chmod(older.c_str(), 0640), 0);
        ASSERT_EQ(chown(older.c_str(), owner, group), 0);
        const FileSystemWith fileSystem(abilities);

        auto replacement = Begin(older), addition = Begin(added), lost = Begin(older), late = Begin(taken);
        ASSERT_TRUE(replacement && addition && lost && late);
        ASSERT_TRUE(Write(*replacement, "new picture") && Write(*addition, "added picture") && Write(*lost, "lost"));
        EXPECT_EQ(ReadText(older), "older picture");
        // A file that came meanwhile where none stood stays, whoever made it.
        WriteText(taken, "another writer's");
        EXPECT_TRUE(replacement->Commit(true));
        EXPECT_TRUE(addition->Commit(false));
        EXPECT_FALSE(late->Commit(false));
        replacement.reset();
        addition.reset();
        late.reset();
        lost.reset();  // Never committed.

        EXPECT_EQ(ReadText(older), "new picture");
        struct stat status {};
        ASSERT_EQ(stat(older.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640U);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(ReadText(added), "added picture");
        EXPECT_EQ(ReadText(taken), "another writer's");
        EXPECT_THAT(NamesIn(folder.Path()), ElementsAre("added.jpg", "older.jpg", "taken.jpg"));
    }
}

TEST(ReplacementFile, LeavesWhatTookThePlaceOfTheFileThatItHolds) {
    const TempFolder folder;
    const fs::path path = folder / "out.mkv";
    WriteText(path, "older output");
    bool isBusy = false;
    auto replacement = ReplacementFile::Begin(Wide(path), true, isBusy);
    ASSERT_TRUE(replacement);
    ASSERT_TRUE(Write(*replacement, "converted"));
    // The user moves the older file away, and a recording starts under its name.
    fs::rename(path, folder / "moved.mkv");
    WriteText(path, "a new recording");
    EXPECT_FALSE(replacement->Commit(true));
    replacement.reset();

    EXPECT_EQ(ReadText(path), "a new recording");
    EXPECT_EQ(ReadText(folder / "moved.mkv"), "older output");
    EXPECT_THAT(NamesIn(folder.Path()), ElementsAre("moved.mkv", "out.mkv"));
}

}  // namespace
