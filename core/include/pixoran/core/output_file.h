// An output file that is either written to its end or not at all.
//
// The bytes go to a temporary file first, so that every failure before the
// output is complete (an error, an exception, a full disk) leaves an existing
// file of the name untouched, and no half-written file is ever left that
// looks finished:
//   - The temporary file lies beside the target when its folder lets us
//     create one, otherwise in the system's temporary folder (a shared
//     folder where only the file is ours). It is hidden (".<name>.XXXXXX"),
//     and removed when the file is abandoned: destroyed before Commit().
//   - Commit() puts the finished bytes in place. Where it is safe and
//     faithful, by flushing the temporary file to the disk, renaming it onto
//     the target and flushing the folder, so that after a power loss the name
//     holds either the old or the new content. Otherwise it copies the bytes
//     into the existing file, opened for writing so that its protection
//     applies, and flushes that: when the temporary file lies elsewhere, the
//     folder refuses the rename, the target has more than one name (hard
//     links), or its owner, group, mode, extended attributes or access
//     control list could not be given to the temporary file. A failure
//     during that copy is the one case in which the old content is lost, and
//     its message says so.
//   - An existing file we may not write is refused before anything is
//     written, as it would be by opening it; a new file gets the mode a
//     plain create gives it (umask, the folder's default access control
//     list); a replaced one keeps its mode, owner, group and attributes.
//   - A symbolic link is followed and kept: the file it names is replaced.
//     A dangling link, a device, a pipe or anything else that is not a plain
//     file is written in place; a file created that way through a dangling
//     link is removed again when abandoned.
//
// Errors throw EExportError naming the file as given (PathForMessage) and the
// system's description of the cause:
//   "Cannot create file "<path>". <cause>"   the file cannot be created or
//                                            may not be written
//   "Cannot write file "<path>". <cause>"    a write, flush, close or the
//                                            final rename fails; the old
//                                            content is kept (unless only
//                                            the folder's flush after the
//                                            rename failed: the new content
//                                            is in place, not known to be
//                                            on the disk)
//   "Cannot write file "<path>". <cause>; the existing file was partially overwritten"
//                                            the copy into the existing file
//                                            failed after it had begun
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Abandons the file unless Commit() succeeded.
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const char* data, size_t size) override;
    // Flushes the file to the disk and puts it in place under its name.
    // Called once; after a failure the file is abandoned.
    void Commit();

    const std::string& Path() const { return path_; }

  private:
    [[noreturn]] void ThrowWriteError(int error) const;
    // The write error of the copy into the existing file, saying whether
    // that file was touched already.
    [[noreturn]] void ThrowCopyError(int error, bool touched) const;
    void CommitInPlace();
    // Whether renaming the temporary file onto the target keeps all of the
    // target: its links, owner, group and mode (checked again, since they may
    // have changed while the file was written) and its attributes.
    bool RenameIsFaithful() const;
    // Flushes the temporary file, renames it onto the target and flushes the
    // folder; false when the folder refuses the rename of an existing target,
    // which is then untouched.
    bool RenameOntoTarget();
    void CopyIntoTarget();

    std::string path_;             // the name as given
    std::string target_;           // the plain file the bytes end up in ("" when writing in place)
    std::string temporary_;        // the temporary file's name, while it has one
    std::string created_;          // a file created in place through a dangling link
    int fd_ = -1;                  // the file being written
    uint64_t size_ = 0;            // bytes written so far
    uint64_t writtenBack_ = 0;     // bytes the disk was set to work on (see Write)
    bool renameFaithful_ = false;  // the temporary file carries all the target's attributes
    bool committed_ = false;
};

// Collects the bytes in memory (tests, small outputs).
class StringSink final : public OutputSink {
  public:
    void Write(const char* data, size_t size) override { text.append(data, size); }
    std::string text;
};

}  // namespace pixoran
