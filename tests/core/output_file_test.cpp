// OutputFile: a save is complete or leaves the target as it was; a replaced
// file keeps its mode, owner, group, links and attributes; the file system's
// rules apply as they would to opening the file; failures at every step of
// a save (injected where no real file system fails on demand) give their
// message and lose nothing that could be kept.
#include "pixoran/core/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output_file_faults.h"
#include "pixoran/core/errors.h"
#include "test_util.h"

namespace pixoran {
namespace {

namespace fs = std::filesystem;
using output_file_faults::ScopedFault;
using output_file_faults::Step;

// Bytes that differ from one position to the next, so that a misplaced or
// missing chunk shows.
std::string Pattern(size_t size, char seed = 'a') {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 23 + i / 4096 % 7);
    return bytes;
}

void Save(const std::string& path, const std::string& bytes) {
    OutputFile file(path);
    // In pieces, as the writers hand their buffers over.
    for (size_t at = 0; at < bytes.size(); at += 100000)
        file.Write(bytes.data() + at, std::min<size_t>(100000, bytes.size() - at));
    file.Commit();
}

// The message of the EExportError that `save` throws, or what else happened.
template <typename Save>
std::string FailureOf(Save save) {
    try {
        save();
    } catch (const EExportError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no failure";
}

std::vector<std::string> FolderContent(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// --- Creating and replacing --------------------------------------------------------------

TEST(OutputFileTest, NewFileGetsTheModeOfAPlainCreate) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        test::TempDir dir;
        const mode_t previous = ::umask(mask);
        Save(dir / "out.cif", "new");
        ::umask(previous);
        EXPECT_EQ(test::ReadFile(dir / "out.cif"), "new");
        EXPECT_EQ(ModeOf(dir / "out.cif"), 0666 & ~mask) << "umask " << mask;
        EXPECT_EQ(FolderContent(dir.Path()), std::vector<std::string>{"out.cif"});
    }
}

struct ReplaceCase {
    const char* name;
    size_t oldSize;
    size_t newSize;
    mode_t mode;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

// A plain file of one name in a folder we may write is replaced by a rename:
// a new inode under the name, with the old one's mode.
TEST_P(ReplaceTest, ContentReplacedModeKept) {
    const ReplaceCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    test::WriteFile(path, Pattern(c.oldSize, 'A'));
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const ino_t before = StatOf(path).st_ino;
    const std::string bytes = Pattern(c.newSize);
    Save(path, bytes);
    EXPECT_TRUE(test::ReadFile(path) == bytes);
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_NE(StatOf(path).st_ino, before) << "not replaced by a rename";
    EXPECT_EQ(FolderContent(dir.Path()), std::vector<std::string>{"out.cif"});
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaceTest,
                         ::testing::Values(ReplaceCase{"LongerThanBefore", 10, 3000000, 0644},
                                           ReplaceCase{"ShorterThanBefore", 3000000, 10, 0600},
                                           ReplaceCase{"EmptyNow", 100, 0, 0640},
                                           ReplaceCase{"Executable", 100, 100, 0750},
                                           ReplaceCase{"GroupWritable", 100, 100, 0664}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file abandoned (destroyed before Commit) leaves nothing: no new file, the
// old content, no temporary file. While it is written, its bytes are in a
// hidden temporary file beside the target, never under the target's name.
TEST(OutputFileTest, AbandonedFileLeavesTheFolderAsItWas) {
    for (const bool existing : {false, true}) {
        for (const size_t written : {size_t{0}, size_t{5000}}) {
            test::TempDir dir;
            const std::string path = dir / "out.cif";
            if (existing) test::WriteFile(path, "old");
            {
                OutputFile file(path);
                file.Write(Pattern(written).data(), written);
                const std::vector<std::string> names = FolderContent(dir.Path());
                ASSERT_EQ(names.size(), existing ? 2u : 1u);
                EXPECT_TRUE(names[0].starts_with(".out.cif.")) << names[0];
                EXPECT_EQ(fs::file_size(dir / names[0]), written);
            }
            EXPECT_EQ(FolderContent(dir.Path()),
                      existing ? std::vector<std::string>{"out.cif"} : std::vector<std::string>{});
            if (existing) {
                EXPECT_EQ(test::ReadFile(path), "old");
            }
        }
    }
}

// A name of the longest length the folder allows still gets a temporary file
// beside it (with a shortened name).
TEST(OutputFileTest, LongestNameIsSaved) {
    test::TempDir dir;
    const std::string path = dir / (std::string(NAME_MAX - 4, 'n') + ".cif");
    Save(path, "first");
    Save(path, "second");
    EXPECT_EQ(test::ReadFile(path), "second");
    EXPECT_EQ(FolderContent(dir.Path()).size(), 1u);
}

// --- Links -------------------------------------------------------------------------------

// A symbolic link is followed and kept; the file it names is replaced in its
// own folder, where the temporary file goes too.
TEST(OutputFileTest, SymbolicLinksAreFollowedAndKept) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    } cases[] = {
        {"relative", {{"link.cif", "real/file.cif"}}},
        {"absolute", {{"link.cif", "@/real/file.cif"}}},
        {"chain", {{"link.cif", "second.cif"}, {"second.cif", "real/file.cif"}}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::create_directory(dir / "real");
        test::WriteFile(dir / "real" / "file.cif", "old");
        ::chmod((dir / "real" / "file.cif").c_str(), 0640);
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to[0] == '@' ? (dir.Path() / to.substr(2)).string() : to,
                               dir / name);
        Save(dir / "link.cif", "new");
        EXPECT_EQ(test::ReadFile(dir / "real" / "file.cif"), "new") << c.name;
        EXPECT_EQ(ModeOf(dir / "real" / "file.cif"), 0640u) << c.name;
        for (const auto& [name, to] : c.links) EXPECT_TRUE(fs::is_symlink(dir / name)) << c.name;
        EXPECT_EQ(FolderContent(dir / "real"), std::vector<std::string>{"file.cif"}) << c.name;
        EXPECT_EQ(FolderContent(dir.Path()).size(), c.links.size() + 1) << c.name;
    }
}

// A dangling link creates the file it names; abandoned, that file is removed
// again and the link stays.
TEST(OutputFileTest, DanglingLinkCreatesTheFileItNames) {
    test::TempDir dir;
    fs::create_symlink("made.cif", dir / "link.cif");
    {
        OutputFile file(dir / "link.cif");
        file.Write("half", 4);
    }
    EXPECT_FALSE(fs::exists(dir / "made.cif"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.cif"));
    Save(dir / "link.cif", "whole");
    EXPECT_EQ(test::ReadFile(dir / "made.cif"), "whole");
    EXPECT_TRUE(fs::is_symlink(dir / "link.cif"));
}

// Hard links: a rename would leave the other names with the old bytes, so the
// bytes are copied into the file, which every name then shows. Also when the
// second name appears while the file is being written.
TEST(OutputFileTest, HardLinkedFileShowsTheNewContentUnderEveryName) {
    for (const bool linkedMeanwhile : {false, true}) {
        test::TempDir dir;
        const std::string path = dir / "out.cif";
        test::WriteFile(path, Pattern(3000000, 'A'));
        if (!linkedMeanwhile) fs::create_hard_link(path, dir / "other.cif");
        const ino_t before = StatOf(path).st_ino;
        const std::string bytes = Pattern(1500000);  // shorter: the old tail must go
        {
            OutputFile file(path);
            file.Write(bytes.data(), bytes.size());
            if (linkedMeanwhile) fs::create_hard_link(path, dir / "other.cif");
            file.Commit();
        }
        EXPECT_TRUE(test::ReadFile(path) == bytes) << linkedMeanwhile;
        EXPECT_TRUE(test::ReadFile(dir / "other.cif") == bytes) << linkedMeanwhile;
        EXPECT_EQ(StatOf(path).st_ino, before);
        EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"other.cif", "out.cif"}));
    }
}

// --- Targets that are no plain file, and names that cannot be created ----------------------

TEST(OutputFileTest, DevicesAreWrittenInPlace) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_NO_THROW(Save("/dev/null", Pattern(300000)));
    EXPECT_EQ(FailureOf([] { Save("/dev/full", "x"); }),
              "Cannot write file \"/dev/full\". No space left on device");
}

TEST(OutputFileTest, NamesThatCannotBeCreated) {
    test::TempDir dir;
    test::WriteFile(dir / "plain.txt", "x");
    fs::create_directory(dir / "folder.cif");
    fs::create_symlink("loop2.cif", dir / "loop1.cif");
    fs::create_symlink("loop1.cif", dir / "loop2.cif");
    const std::string d = dir.Path().string();
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"", "Cannot create file \"\". No such file or directory"},
        {d + "/folder.cif", "Cannot create file \"" + d + "/folder.cif\". Is a directory"},
        {d + "/missing/out.cif",
         "Cannot create file \"" + d + "/missing/out.cif\". No such file or directory"},
        {d + "/plain.txt/out.cif",
         "Cannot create file \"" + d + "/plain.txt/out.cif\". Not a directory"},
        {d + "/loop1.cif",
         "Cannot create file \"" + d + "/loop1.cif\". Too many levels of symbolic links"},
        // The message shows the name tidied, without "." and "..".
        {d + "/./folder.cif/../missing/./out.cif",
         "Cannot create file \"" + d + "/missing/out.cif\". No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf([&] { Save(c.path, "x"); }), c.message);
    }
    EXPECT_EQ(FolderContent(dir.Path()),
              (std::vector<std::string>{"folder.cif", "loop1.cif", "loop2.cif", "plain.txt"}));
}

// --- The file system's protection, as an unprivileged user -------------------------------

// A folder for permission tests: the unprivileged account may enter it, and
// whatever `setUp` puts there belongs to whom it says.
class PermissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        account = test::UnprivilegedAccount();
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        // The account's own temporary folder, to see that nothing is left there.
        fs::create_directory(dir / "tmp");
        Own(dir / "tmp", 0700);
    }

    // Folders a test closed are opened again, so that they can be removed.
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }

    // Gives a file or folder to the unprivileged account, with a mode.
    void Own(const std::string& path, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), account.uid, account.gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    // Saves as the unprivileged account; "" when the save worked.
    std::string SaveUnprivileged(const std::string& path, const std::string& bytes) {
        const std::string tmp = dir / "tmp";
        return test::RunUnprivileged([&]() -> std::string {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            const std::string failure = FailureOf([&] { Save(path, bytes); });
            return failure == "no failure" ? "" : failure;
        });
    }

    test::Account account{};
    test::TempDir dir;
};

TEST_F(PermissionTest, ReadOnlyFileAndFolderAreRefused) {
    fs::create_directory(dir / "closed");
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0755), 0);  // not the account's
    const std::string locked = dir / "locked.cif";
    test::WriteFile(locked, "locked");
    Own(locked, 0444);
    if (::geteuid() != 0) Own(dir / "closed", 0555);
    EXPECT_EQ(SaveUnprivileged(locked, "new"),
              "Cannot create file \"" + locked + "\". Permission denied");
    EXPECT_EQ(
        SaveUnprivileged(dir / "closed" / "new.cif", "new"),
        "Cannot create file \"" + (dir / "closed" / "new.cif").string() + "\". Permission denied");
    EXPECT_EQ(test::ReadFile(locked), "locked");
    EXPECT_TRUE(FolderContent(dir / "closed").empty());
}

// A shared folder where only the file is ours: it is saved over through a
// temporary file in the system's folder, copied into the file itself.
TEST_F(PermissionTest, WritableFileInAReadOnlyFolderIsSavedOver) {
    fs::create_directory(dir / "shared");
    const std::string path = dir / "shared" / "mine.cif";
    test::WriteFile(path, Pattern(2500000, 'A'));
    Own(path, 0640);
    if (::geteuid() != 0) Own(dir / "shared", 0555);  // else root's 0755 shuts the account out
    const ino_t before = StatOf(path).st_ino;
    const std::string bytes = Pattern(1200000);
    EXPECT_EQ(SaveUnprivileged(path, bytes), "");
    EXPECT_TRUE(test::ReadFile(path) == bytes);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, account.uid);
    EXPECT_EQ(after.st_gid, account.gid);
    EXPECT_EQ(FolderContent(dir / "shared"), std::vector<std::string>{"mine.cif"});
    EXPECT_TRUE(FolderContent(dir / "tmp").empty());
}

// A sticky world-writable folder (such as /tmp). The account's own file is
// replaced by a rename; a file of another owner that the account may write
// cannot be given to it by a rename, and gets the bytes copied in.
TEST_F(PermissionTest, StickyWorldWritableFolder) {
    fs::create_directory(dir / "sticky");
    ASSERT_EQ(::chmod((dir / "sticky").c_str(), 01777), 0);
    const std::string own = dir / "sticky" / "own.cif";
    test::WriteFile(own, "old");
    Own(own, 0600);
    const ino_t ownBefore = StatOf(own).st_ino;
    EXPECT_EQ(SaveUnprivileged(own, "new own"), "");
    EXPECT_EQ(test::ReadFile(own), "new own");
    EXPECT_NE(StatOf(own).st_ino, ownBefore);
    EXPECT_EQ(StatOf(own).st_uid, account.uid);
    EXPECT_EQ(ModeOf(own), 0600u);

    if (::geteuid() != 0) GTEST_SKIP() << "another owner's file needs root to set up";
    const std::string others = dir / "sticky" / "others.cif";
    test::WriteFile(others, "old");
    ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
    const ino_t othersBefore = StatOf(others).st_ino;
    EXPECT_EQ(SaveUnprivileged(others, "new others"), "");
    EXPECT_EQ(test::ReadFile(others), "new others");
    EXPECT_EQ(StatOf(others).st_ino, othersBefore);
    EXPECT_EQ(StatOf(others).st_uid, 0u);
    EXPECT_EQ(FolderContent(dir / "sticky"), (std::vector<std::string>{"others.cif", "own.cif"}));
}

// The account's file with a group the account is not in: a file the account
// creates cannot be given that group, so the bytes are copied in.
TEST_F(PermissionTest, GroupThatCannotBeGivenIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "a foreign group needs root to set up";
    fs::create_directory(dir / "own");
    Own(dir / "own", 0755);
    const std::string path = dir / "own" / "grouped.cif";
    test::WriteFile(path, "old");
    Own(path, 0664);
    ASSERT_EQ(::chown(path.c_str(), account.uid, 0), 0);
    EXPECT_EQ(SaveUnprivileged(path, "new"), "");
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_EQ(StatOf(path).st_gid, 0u);
    EXPECT_EQ(ModeOf(path), 0664u);
    EXPECT_EQ(FolderContent(dir / "own"), std::vector<std::string>{"grouped.cif"});
}

// --- Extended attributes and access control lists ----------------------------------------

// An access control list in the kernel's extended-attribute form: a version,
// then (tag, permissions, id) entries sorted by tag and id.
std::string AclBytes(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return bytes;
}
constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, static_cast<size_t>(size));
}

TEST(OutputFileAttributeTest, AttributesAndAccessListSurviveTheRename) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    test::WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (::setxattr(path.c_str(), "user.origin", "scanner 7", 9, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    const std::string acl = AclBytes({{kUserObj, 6, kNoId},
                                      {kUser, 6, 65534},
                                      {kGroupObj, 4, kNoId},
                                      {kMask, 6, kNoId},
                                      {kOther, 0, kNoId}});
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    const ino_t before = StatOf(path).st_ino;
    Save(path, "new");
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_NE(StatOf(path).st_ino, before) << "not replaced by a rename";
    EXPECT_EQ(Attribute(path, "user.origin"), "scanner 7");
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(ModeOf(path), 0660u);  // the group bits show the list's mask
}

// A folder's default access control list applies to a new file as to any
// created there, and is not added to a replaced file that had none.
TEST(OutputFileAttributeTest, FolderDefaultAccessListAppliesOnlyToNewFiles) {
    test::TempDir dir;
    const std::string acl = AclBytes({{kUserObj, 7, kNoId},
                                      {kUser, 7, 65534},
                                      {kGroupObj, 5, kNoId},
                                      {kMask, 7, kNoId},
                                      {kOther, 5, kNoId}});
    test::WriteFile(dir / "old.cif", "old");
    ASSERT_EQ(::chmod((dir / "old.cif").c_str(), 0644), 0);
    if (::setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    Save(dir / "new.cif", "new");
    const int fd = ::open((dir / "plain.cif").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Attribute(dir / "new.cif", "system.posix_acl_access"),
              Attribute(dir / "plain.cif", "system.posix_acl_access"));
    EXPECT_EQ(ModeOf(dir / "new.cif"), ModeOf(dir / "plain.cif"));

    Save(dir / "old.cif", "replaced");
    EXPECT_EQ(test::ReadFile(dir / "old.cif"), "replaced");
    EXPECT_EQ(Attribute(dir / "old.cif", "system.posix_acl_access"), "<none>");
    EXPECT_EQ(ModeOf(dir / "old.cif"), 0644u);
}

// --- Failures at each step of a save ------------------------------------------------------

enum class Target { kNew, kExisting, kHardLinked };

struct FaultCase {
    const char* name;
    Target target;
    Step step;
    int error;
    uint64_t afterBytes;
    const char* suffix;  // after "Cannot write file "<path>". "; "" for no failure
    const char* after;   // what the target holds afterwards: "old", "new", "none", "partial"
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Run as the unprivileged account, in a folder of its own, so that the path a
// save takes is the one a user's save takes.
class OutputFileFaultTest : public PermissionTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OutputFileFaultTest, FailureKeepsWhatCanBeKept) {
    const FaultCase& c = GetParam();
    const fs::path work = dir / "work";
    fs::create_directory(work);
    Own(work, 0755);
    const std::string path = work / "out.cif";
    const std::string old = Pattern(400000, 'A');
    const std::string bytes = Pattern(300000);
    if (c.target != Target::kNew) {
        test::WriteFile(path, old);
        Own(path, 0644);
    }
    if (c.target == Target::kHardLinked) fs::create_hard_link(path, work / "other.cif");
    std::string failure;
    {
        ScopedFault fault(c.step, c.error, c.afterBytes);
        failure = SaveUnprivileged(path, bytes);
    }
    const std::string expected =
        *c.suffix == 0 ? "" : "Cannot write file \"" + path + "\". " + c.suffix;
    EXPECT_EQ(failure, expected);

    const std::string after = c.after;
    if (after == "none") {
        EXPECT_FALSE(fs::exists(path));
    } else {
        const std::string content = test::ReadFile(path);
        const bool isOld = content == old;
        const bool isNew = content == bytes;
        if (after == "old") {
            EXPECT_TRUE(isOld) << "the old content was lost";
        } else if (after == "new") {
            EXPECT_TRUE(isNew) << "the new content is not in place";
        } else {
            EXPECT_FALSE(isOld || isNew) << "not partially overwritten";
        }
        if (c.target == Target::kHardLinked) {
            EXPECT_TRUE(test::ReadFile(work / "other.cif") == content);
        }
        EXPECT_EQ(StatOf(path).st_uid, account.uid);
        EXPECT_EQ(ModeOf(path), c.target == Target::kNew ? 0666 & ~CurrentUmask() : 0644);
    }
    // No temporary file is left behind.
    std::vector<std::string> expectedNames;
    if (after != "none") expectedNames.push_back("out.cif");
    if (c.target == Target::kHardLinked) expectedNames.insert(expectedNames.begin(), "other.cif");
    EXPECT_EQ(FolderContent(work), expectedNames);
    EXPECT_TRUE(FolderContent(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OutputFileFaultTest,
    ::testing::Values(
        // Before the output is complete nothing is lost.
        FaultCase{"DiskFullWhileWritingNewFile", Target::kNew, Step::kWrite, ENOSPC, 100000,
                  "No space left on device", "none"},
        FaultCase{"DiskFullWhileWritingOverOldFile", Target::kExisting, Step::kWrite, ENOSPC,
                  100000, "No space left on device", "old"},
        FaultCase{"FlushFailsBeforeTheRename", Target::kExisting, Step::kSync, EIO, 0,
                  "Input/output error", "old"},
        FaultCase{"FlushFailsForNewFile", Target::kNew, Step::kSync, EIO, 0, "Input/output error",
                  "none"},
        // A rename the folder refuses: the bytes are copied in instead.
        FaultCase{"RenameRefusedOverOldFile", Target::kExisting, Step::kRename, EPERM, 0, "",
                  "new"},
        FaultCase{"RenameRefusedForNewFile", Target::kNew, Step::kRename, EACCES, 0,
                  "Permission denied", "none"},
        // After the rename the new content is in place, but not known to be
        // on the disk.
        FaultCase{"FolderFlushFails", Target::kExisting, Step::kSyncFolder, EIO, 0,
                  "Input/output error", "new"},
        // The copy into the existing file: a failure before its first byte
        // keeps the old content; after it, the message says what happened.
        FaultCase{"CopyFailsAtOnce", Target::kHardLinked, Step::kCopyWrite, ENOSPC, 0,
                  "No space left on device", "old"},
        FaultCase{"CopyFailsHalfWay", Target::kHardLinked, Step::kCopyWrite, ENOSPC, 150000,
                  "No space left on device; the existing file was partially overwritten",
                  "partial"},
        FaultCase{"FlushFailsAfterTheCopy", Target::kHardLinked, Step::kCopySync, EIO, 0,
                  "Input/output error; the existing file was partially overwritten", "new"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFileDeviceTest, FlushFailureIsReported) {
    ScopedFault fault(Step::kSync, EIO);
    EXPECT_EQ(FailureOf([] { Save("/dev/null", "x"); }),
              "Cannot write file \"/dev/null\". Input/output error");
}

// The copy path of the unprivileged save in a shared folder: a failure before
// the first byte reaches the file keeps the old content; one after says that
// it did not.
TEST_F(PermissionTest, CopyFailureInASharedFolder) {
    fs::create_directory(dir / "shared");
    const std::string path = dir / "shared" / "mine.cif";
    const std::string old = Pattern(300000, 'A');
    test::WriteFile(path, old);
    Own(path, 0640);
    if (::geteuid() != 0) Own(dir / "shared", 0555);
    {
        ScopedFault fault(Step::kCopyWrite, ENOSPC);
        EXPECT_EQ(SaveUnprivileged(path, Pattern(200000)),
                  "Cannot write file \"" + path + "\". No space left on device");
        EXPECT_TRUE(test::ReadFile(path) == old);
    }
    {
        ScopedFault fault(Step::kCopyWrite, EIO, 100000);
        EXPECT_EQ(SaveUnprivileged(path, Pattern(200000)),
                  "Cannot write file \"" + path +
                      "\". Input/output error; the existing file was partially overwritten");
        EXPECT_EQ(test::ReadFile(path), Pattern(200000).substr(0, 100000) + old.substr(100000));
    }
    EXPECT_EQ(FolderContent(dir / "shared"), std::vector<std::string>{"mine.cif"});
    EXPECT_TRUE(FolderContent(dir / "tmp").empty());
}

}  // namespace
}  // namespace pixoran
