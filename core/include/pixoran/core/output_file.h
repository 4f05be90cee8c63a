// An output file that is either written to its end or not at all.
//
// The bytes go to a temporary file beside the target, which Commit() closes
// and renames onto the target name; a file abandoned before Commit() (an
// error, an exception) is removed, so an existing file of that name stays
// untouched and no half-written file is ever left that looks finished.
// Targets that are not plain files (a device such as /dev/full) are written
// in place.
//
// Errors throw EExportError naming the file (absolute path) and the system's
// description of the cause:
//   "Cannot create file "<path>". <cause>"   the file cannot be created
//   "Cannot write file "<path>". <cause>"    a write or the final close fails
#pragma once

#include <cstddef>
#include <string>

namespace pixoran {

// Where a writer's bytes go.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual void Write(const char* data, size_t size) = 0;
};

class OutputFile final : public OutputSink {
  public:
    explicit OutputFile(const std::string& path);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const char* data, size_t size) override;
    // Closes the file and puts it in place under its name.
    void Commit();

    const std::string& Path() const { return path_; }

  private:
    [[noreturn]] void ThrowWriteError(int error);

    std::string path_;       // the name as given
    std::string target_;     // the plain file to replace ("" when writing in place)
    std::string temporary_;  // the file being written when replacing
    int fd_ = -1;
    bool committed_ = false;
};

// Collects the bytes in memory (tests, small outputs).
class StringSink final : public OutputSink {
  public:
    void Write(const char* data, size_t size) override { text.append(data, size); }
    std::string text;
};

}  // namespace pixoran
