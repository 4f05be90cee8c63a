// A picture file opened for reading, as the readers see it: sequential reads
// with an exact-count form that throws EReadError ("Stream read error") when
// the file ends early, plus seeking for the formats that need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pixoran {

class InputFile {
  public:
    // Opens the plain file `path` for reading. Throws EFOpenError with
    // "Cannot open file "<path>". <cause>" (the path as PathForMessage shows
    // it) when it cannot be opened: the system's description of the cause
    // ("No such file or directory", "Permission denied", "Is a directory"),
    // or, for what is no plain file, "Is a named pipe", "Is a socket", "Is a
    // device". Those are refused at once, never waited on.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads exactly `size` bytes or throws EReadError.
    void Read(void* buffer, size_t size);
    // Reads up to `size` bytes; returns how many arrived (0 at the end).
    size_t ReadSome(void* buffer, size_t size);
    // Skips `size` bytes forward or throws EReadError when the file is shorter.
    void Skip(uint64_t size);

    uint64_t Size() const { return size_; }
    uint64_t Position() const { return position_ - (end_ - next_); }
    uint64_t Remaining() const { return Position() < size_ ? size_ - Position() : 0; }
    // Moves to an absolute position; positions past the end are allowed and
    // make the next read come up short.
    void Seek(uint64_t position);

    const std::string& Path() const { return path_; }

  private:
    void Refill();

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;  // file offset of end_
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    unsigned char buffer_[1 << 16];
};

}  // namespace pixoran
