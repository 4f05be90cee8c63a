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

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + PathForMessage(path) + "\". " + std::strerror(error));
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) ThrowCannotOpen(path, errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        ThrowCannotOpen(path, error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd_);
        ThrowCannotOpen(path, EISDIR);
    }
    size_ = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : UINT64_MAX;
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
