#include "pixoran/imaging/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

[[noreturn]] void ThrowCannotOpen(const std::string& path, const char* cause) {
    throw EFOpenError("Cannot open file \"" + PathForMessage(path) + "\". " + cause);
}

// Why a file of this type is no picture file, or nullptr for a plain file.
const char* NotAPlainFile(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "Is a named pipe";
    if (S_ISSOCK(mode)) return "Is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device";
    return "Is not a plain file";
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    // Only plain files are read. Anything else is refused by its type before
    // it is opened (opening a device can have effects of its own), and the
    // open does not block, so that a pipe put in the file's place meanwhile
    // is refused by the check after it instead of waiting for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ThrowCannotOpen(path, std::strerror(errno));
    if (const char* cause = NotAPlainFile(info.st_mode)) ThrowCannotOpen(path, cause);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) ThrowCannotOpen(path, std::strerror(errno));
    const char* cause = nullptr;
    if (::fstat(fd_, &info) != 0)
        cause = std::strerror(errno);
    else
        cause = NotAPlainFile(info.st_mode);
    if (cause == nullptr) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
            cause = std::strerror(errno);
    }
    if (cause != nullptr) {
        const std::string text = cause;  // before close() can change errno's text
        ::close(fd_);
        fd_ = -1;
        ThrowCannotOpen(path, text.c_str());
    }
    size_ = static_cast<uint64_t>(info.st_size);
    next_ = end_ = buffer_;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::Refill() {
    ssize_t got;
    do {
        got = ::read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw EReadError();
    next_ = buffer_;
    end_ = buffer_ + got;
    position_ += static_cast<uint64_t>(got);
}

size_t InputFile::ReadSome(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        if (next_ == end_) {
            // Large reads go straight to the caller's buffer.
            if (size - done >= sizeof buffer_) {
                ssize_t got;
                do {
                    got = ::read(fd_, out + done, size - done);
                } while (got < 0 && errno == EINTR);
                if (got < 0) throw EReadError();
                if (got == 0) break;
                position_ += static_cast<uint64_t>(got);
                done += static_cast<size_t>(got);
                continue;
            }
            Refill();
            if (next_ == end_) break;
        }
        const size_t take = std::min(size - done, static_cast<size_t>(end_ - next_));
        std::memcpy(out + done, next_, take);
        next_ += take;
        done += take;
    }
    return done;
}

void InputFile::Read(void* buffer, size_t size) {
    if (ReadSome(buffer, size) != size) throw EReadError();
}

void InputFile::Skip(uint64_t size) {
    const uint64_t target = Position() + size;
    if (target > size_ || target < Position()) throw EReadError();
    Seek(target);
}

void InputFile::Seek(uint64_t position) {
    const uint64_t bufferStart = position_ - static_cast<uint64_t>(end_ - buffer_);
    if (position >= bufferStart && position <= position_) {
        next_ = buffer_ + (position - bufferStart);
        return;
    }
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) throw EReadError();
    position_ = position;
    next_ = end_ = buffer_;
}

}  // namespace pixoran
