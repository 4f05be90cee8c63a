#include "pixoran/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "output_file_faults.h"
#include "pixoran/core/errors.h"

namespace pixoran {

namespace output_file_faults {

namespace {

std::atomic<bool> armed{false};
Step faultStep = Step::kWrite;
int faultError = 0;
uint64_t faultAfterBytes = 0;

bool Armed(Step step) { return armed.load(std::memory_order_relaxed) && faultStep == step; }

}  // namespace

void Inject(Step step, int error, uint64_t afterBytes) {
    faultStep = step;
    faultError = error;
    faultAfterBytes = afterBytes;
    armed.store(true);
}

void Clear() { armed.store(false); }

}  // namespace output_file_faults

namespace {

using output_file_faults::Step;

// How much written output makes the disk start on it (see Write).
constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
    throw EExportError("Cannot create file \"" + PathForMessage(path) + "\". " +
                       std::strerror(error));
}

// write(2) at output position `position`, through the fault seam.
ssize_t WriteAt(Step step, int fd, const char* data, size_t size, uint64_t position) {
    if (output_file_faults::Armed(step)) [[unlikely]] {
        if (position >= output_file_faults::faultAfterBytes) {
            errno = output_file_faults::faultError;
            return -1;
        }
        size = static_cast<size_t>(
            std::min<uint64_t>(size, output_file_faults::faultAfterBytes - position));
    }
    return ::write(fd, data, size);
}

// fsync(2) through the fault seam. A file that cannot be flushed because it
// is no disk file (a pipe, a terminal, /dev/null) reports EINVAL: that is no
// failure of the output.
int Sync(Step step, int fd) {
    if (output_file_faults::Armed(step)) [[unlikely]] {
        errno = output_file_faults::faultError;
        return -1;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EINVAL ? 0 : result;
}

int Rename(const std::string& from, const std::string& to) {
    if (output_file_faults::Armed(Step::kRename)) [[unlikely]] {
        errno = output_file_faults::faultError;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Writes all of `size` bytes; returns 0 or the error.
int WriteAll(Step step, int fd, const char* data, size_t size, uint64_t position) {
    while (size > 0) {
        const ssize_t written = WriteAt(step, fd, data, size, position);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return ENOSPC;
        data += written;
        size -= static_cast<size_t>(written);
        position += static_cast<uint64_t>(written);
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A name for a temporary file in `folder`: ".<name>.XXXXXX", with <name>
// shortened where the whole would exceed the longest name the folder allows.
std::string TemporaryPattern(const std::string& folder, const std::string& name) {
    constexpr size_t kSuffix = 8;  // the leading "." and ".XXXXXX"
    const size_t room = NAME_MAX > kSuffix ? NAME_MAX - kSuffix : 0;
    std::string hidden = ".";
    hidden.append(name, 0, std::min(name.size(), room));
    hidden += ".XXXXXX";
    return (std::filesystem::path(folder) / hidden).string();
}

// Creates a new file from a pattern ending in "XXXXXX", with `mode` as a plain
// create applies it (umask, the folder's default access control list), which
// mkstemp's fixed 0600 would not. Returns the descriptor, or -1 with errno.
int CreateUnique(std::string& pattern, mode_t mode) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(::getpid()) << 32) ^
                     reinterpret_cast<uintptr_t>(&pattern);
    const size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            pattern[at + i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
        }
        const int fd =
            ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The whole list of a file's extended attribute names, separated by NULs;
// false when it cannot be read. A file system without extended attributes
// gives an empty list.
template <typename List>
bool AttributeNames(List list, std::string& names) {
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;
        }
        names.resize(static_cast<size_t>(size));
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
    }
}

std::vector<std::string_view> SplitNames(const std::string& names) {
    std::vector<std::string_view> result;
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        const size_t stop = end == std::string::npos ? names.size() : end;
        if (stop > at) result.emplace_back(names.data() + at, stop - at);
        at = stop + 1;
    }
    return result;
}

// Gives the temporary file `fd` the extended attributes of `target`, access
// control lists included (they are the "system.posix_acl_*" attributes), and
// removes any it has of its own (an access control list inherited from the
// folder). False when any of them cannot be carried over.
bool CopyExtendedAttributes(const std::string& target, int fd) {
    std::string names;
    if (!AttributeNames(
            [&](char* list, size_t size) { return ::listxattr(target.c_str(), list, size); },
            names))
        return false;
    const std::vector<std::string_view> wanted = SplitNames(names);
    std::vector<char> value;
    for (std::string_view name : wanted) {
        const std::string key(name);
        ssize_t size;
        for (;;) {
            size = ::getxattr(target.c_str(), key.c_str(), nullptr, 0);
            if (size < 0) return false;
            value.resize(static_cast<size_t>(size));
            size = ::getxattr(target.c_str(), key.c_str(), value.data(), value.size());
            if (size >= 0 || errno != ERANGE) break;
        }
        if (size < 0) return false;
        if (::fsetxattr(fd, key.c_str(), value.data(), static_cast<size_t>(size), 0) != 0)
            return false;
    }
    std::string own;
    if (!AttributeNames([&](char* list, size_t size) { return ::flistxattr(fd, list, size); }, own))
        return false;
    for (std::string_view name : SplitNames(own)) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (::fremovexattr(fd, std::string(name).c_str()) != 0) return false;
    }
    return true;
}

bool SameAttributes(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           (a.st_mode & 07777) == (b.st_mode & 07777);
}

// Gives the temporary file `fd` everything of the existing `target` that a
// rename would otherwise lose: owner and group first (changing them clears the
// set-user-ID bits), then the extended attributes, then the mode. True when
// all of it took; otherwise the bytes are copied into the target instead.
// (Hard links are checked at the rename, since they can appear meanwhile.)
bool TakeOverAttributes(int fd, const std::string& target, const struct stat& info) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return false;
    if ((own.st_uid != info.st_uid || own.st_gid != info.st_gid) &&
        ::fchown(fd, info.st_uid, info.st_gid) != 0)
        return false;
    if (!CopyExtendedAttributes(target, fd)) return false;
    if (::fchmod(fd, info.st_mode & 07777) != 0) return false;
    // fchmod drops a set-group-ID bit silently for a group that is not ours.
    return ::fstat(fd, &own) == 0 && SameAttributes(own, info);
}

// Flushes the folder that holds `path`, so that a rename in it survives a
// power loss. A folder we may not open, or whose file system cannot flush
// folders, is left as it is: the rename stands either way.
int SyncFolder(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    const int result = Sync(Step::kSyncFolder, folder) == 0 ? 0 : errno;
    ::close(folder);
    return result;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) ThrowCannotCreate(path, ENOENT);

    // Follow a symbolic link to the file it names, so that the link survives.
    std::string target = path;
    struct stat info {};
    bool exists = ::lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) ThrowCannotCreate(path, errno);
    bool dangling = false;
    if (exists && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
            exists = ::stat(target.c_str(), &info) == 0;
            if (!exists) ThrowCannotCreate(path, errno);
        } else if (errno == ENOENT) {
            exists = false;
            dangling = true;
        } else {
            ThrowCannotCreate(path, errno);
        }
    }

    if (exists && S_ISDIR(info.st_mode)) ThrowCannotCreate(path, EISDIR);

    if (dangling || (exists && !S_ISREG(info.st_mode))) {
        // Devices, pipes and dangling links are written in place. Opening the
        // name as given lets the system apply its rules on following links.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) ThrowCannotCreate(path, errno);
        char resolved[PATH_MAX];
        if (dangling && ::realpath(path.c_str(), resolved) != nullptr) created_ = resolved;
        return;
    }

    if (exists) {
        // Replacing a file we could not open for writing would override its
        // protection: ask first, without touching its content. The name as
        // given is opened, so that the system's rules on links apply too.
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) ThrowCannotCreate(path, errno);
        ::close(probe);
    }

    const std::string name = std::filesystem::path(target).filename().string();
    std::string beside = TemporaryPattern(FolderOf(target), name);
    // A replacement stays private until it has the target's owner and mode; a
    // new file is created with the mode a plain create would give it.
    fd_ = CreateUnique(beside, exists ? 0600 : 0666);
    if (fd_ >= 0) {
        temporary_ = beside;
        renameFaithful_ = !exists || TakeOverAttributes(fd_, target, info);
    } else {
        // The folder takes no new file. A new target cannot be created there
        // either; an existing one we may write gets the bytes copied in from a
        // temporary file in the system's folder, which needs no name.
        if (!exists) ThrowCannotCreate(path, errno);
        std::error_code ignored;
        std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
        if (folder.empty()) folder = "/tmp";
        std::string elsewhere = (folder / "pixoran-XXXXXX").string();
        fd_ = CreateUnique(elsewhere, 0600);
        if (fd_ < 0) ThrowCannotCreate(path, errno);
        ::unlink(elsewhere.c_str());
    }
    target_ = target;
}

OutputFile::~OutputFile() {
    if (!committed_ && !created_.empty() && fd_ >= 0) {
        // Only the file this object created, should the name have been
        // taken over meanwhile.
        struct stat own {};
        struct stat named {};
        if (::fstat(fd_, &own) == 0 && ::lstat(created_.c_str(), &named) == 0 &&
            own.st_dev == named.st_dev && own.st_ino == named.st_ino)
            ::unlink(created_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::ThrowWriteError(int error) const {
    throw EExportError("Cannot write file \"" + PathForMessage(path_) + "\". " +
                       std::strerror(error));
}

void OutputFile::Write(const char* data, size_t size) {
    if (const int error = WriteAll(Step::kWrite, fd_, data, size, size_)) ThrowWriteError(error);
    size_ += size;
    // Set the disk to work on what is written while the rest is being made,
    // so that the flush before the rename waits only for the last few
    // megabytes instead of the whole file. Errors show at that flush. (A
    // temporary file that will only be copied from need not reach the disk.)
    if (size_ - writtenBack_ >= kWritebackStep && renameFaithful_ && !temporary_.empty()) {
        ::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                          static_cast<off_t>(size_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
        writtenBack_ = size_;
    }
}

void OutputFile::Commit() {
    if (target_.empty()) {
        CommitInPlace();
        return;
    }
    if (!RenameIsFaithful() || !RenameOntoTarget()) CopyIntoTarget();
    committed_ = true;
}

void OutputFile::CommitInPlace() {
    // On failure the descriptor stays, so that a file created through a
    // dangling link can be recognised and removed.
    if (Sync(Step::kSync, fd_) != 0) ThrowWriteError(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowWriteError(errno);
    committed_ = true;
}

bool OutputFile::RenameIsFaithful() const {
    if (temporary_.empty() || !renameFaithful_) return false;
    // Check again what may have changed since the file was opened: a second
    // name given to the target, another owner or mode.
    struct stat now {};
    struct stat own {};
    if (::lstat(target_.c_str(), &now) != 0) return errno == ENOENT;
    return S_ISREG(now.st_mode) && now.st_nlink == 1 && ::fstat(fd_, &own) == 0 &&
           SameAttributes(own, now);
}

bool OutputFile::RenameOntoTarget() {
    // The data reach the disk before the name points at them.
    if (Sync(Step::kSync, fd_) != 0) ThrowWriteError(errno);
    if (Rename(temporary_, target_) != 0) {
        // The folder refuses: the target is as it was, and gets the bytes
        // copied in when it exists.
        const int error = errno;
        if (::access(target_.c_str(), F_OK) == 0) return false;
        ThrowWriteError(error);
    }
    temporary_.clear();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowWriteError(errno);
    if (const int error = SyncFolder(target_)) ThrowWriteError(error);
    return true;
}

void OutputFile::ThrowCopyError(int error, bool touched) const {
    if (!touched) ThrowWriteError(error);
    throw EExportError("Cannot write file \"" + PathForMessage(path_) + "\". " +
                       std::strerror(error) + "; the existing file was partially overwritten");
}

void OutputFile::CopyIntoTarget() {
    // Opened without O_CREAT or O_TRUNC: the existing file, with its own
    // protection, and its content kept until the first byte is copied.
    const int target = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (target < 0) ThrowWriteError(errno);
    bool touched = false;
    const auto fail = [&](int error) {
        ::close(target);
        ThrowCopyError(error, touched);
    };
    // Reserve the room first: a disk too full for the new content then fails
    // here, before anything is lost.
    if (::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size_)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        fail(errno);

    constexpr size_t kChunk = size_t{1} << 20;
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (uint64_t at = 0; at < size_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size_ - at));
        const ssize_t got = ::pread(fd_, buffer.get(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(got < 0 ? errno : EIO);
        // Written piece by piece, so that a write stopping half-way still
        // counts as having touched the file.
        const char* next = buffer.get();
        const char* const end = next + got;
        while (next < end) {
            const ssize_t written =
                WriteAt(Step::kCopyWrite, target, next, static_cast<size_t>(end - next), at);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) fail(written < 0 ? errno : ENOSPC);
            touched = true;
            next += written;
            at += static_cast<uint64_t>(written);
        }
    }
    // A shorter new content leaves the old tail behind until cut.
    struct stat info {};
    if (::fstat(target, &info) != 0) fail(errno);
    if (static_cast<uint64_t>(info.st_size) != size_) {
        touched = true;
        if (::ftruncate(target, static_cast<off_t>(size_)) != 0) fail(errno);
    }
    if (Sync(Step::kCopySync, target) != 0) fail(errno);
    if (::close(target) != 0) ThrowCopyError(errno, touched);
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace pixoran
