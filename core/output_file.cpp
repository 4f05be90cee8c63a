#include "pixoran/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
    throw EExportError("Cannot create file \"" + PathForMessage(path) + "\". " +
                       std::strerror(error));
}

mode_t NewFileMode() {
    // umask can only be read by setting it; put it straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) ThrowCannotCreate(path, ENOENT);

    // Follow a symbolic link to the file it names, so that the link survives.
    std::string target = path;
    struct stat info {};
    bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
            exists = ::stat(target.c_str(), &info) == 0;
        } else {
            exists = false;  // a dangling link: create what it names, in place
            target.clear();
        }
    }

    if (exists && S_ISDIR(info.st_mode)) ThrowCannotCreate(path, EISDIR);

    if (target.empty() || (exists && !S_ISREG(info.st_mode))) {
        // Devices, pipes and dangling links are written in place.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) ThrowCannotCreate(path, errno);
        return;
    }

    if (exists) {
        // Replacing a file we could not open for writing would override its
        // protection: ask first, without touching its content.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) ThrowCannotCreate(path, errno);
        ::close(probe);
    }

    const std::filesystem::path targetPath(target);
    std::string hidden = ".";
    hidden += targetPath.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (targetPath.parent_path() / hidden).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) ThrowCannotCreate(path, errno);
    temporary_ = pattern;
    target_ = target;
    if (exists) {
        ::fchmod(fd_, info.st_mode & 07777);
        if (::fchown(fd_, info.st_uid, info.st_gid) != 0) {
            // Not ours to give away; the file stays ours.
        }
    } else {
        ::fchmod(fd_, NewFileMode());
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::ThrowWriteError(int error) {
    throw EExportError("Cannot write file \"" + PathForMessage(path_) + "\". " +
                       std::strerror(error));
}

void OutputFile::Write(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(errno);
        }
        if (written == 0) ThrowWriteError(ENOSPC);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void OutputFile::Commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowWriteError(errno);
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowWriteError(errno);
    }
    committed_ = true;
}

}  // namespace pixoran
