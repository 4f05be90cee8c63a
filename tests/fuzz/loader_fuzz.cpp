// Fuzz target for one picture reader, chosen at build time by
// PIXORAN_FUZZ_EXTENSION ("bmp", "gif", "png", "jpg", "tif", "ico").
//
// The input becomes the content of a file named with that extension and goes
// through LoadPicture, as the window's open does. A reader may refuse the file
// only with the failures the user can see (PixoranError and its kinds); any
// other exception, a crash, a sanitizer report, a hang or an allocation far
// beyond what the input can justify is a finding. The same file is then read
// row by row as the converter reads it (the readers' own row buffers, not the
// raster): its rows must be the loaded picture's, or it must fail with the
// same message.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_rows.h"

#ifndef PIXORAN_FUZZ_EXTENSION
#error "PIXORAN_FUZZ_EXTENSION names the reader under test"
#endif

namespace {

// One file, rewritten for every input. It lives in a folder of its own under
// the temporary directory (tmpfs on most machines) and goes away at exit.
class ScratchFile {
  public:
    ScratchFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pixoran-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
        path_ = folder_ + "/input." PIXORAN_FUZZ_EXTENSION;
    }
    ~ScratchFile() {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    const std::string& Write(const uint8_t* data, size_t size) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::perror("open");
            std::abort();
        }
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written <= 0) {
                std::perror("write");
                std::abort();
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        ::close(fd);
        return path_;
    }

  private:
    std::string folder_;
    std::string path_;
};

// What a picture too large for memory has read by rows: about a second.
constexpr int64_t kRowPixels = int64_t{1} << 25;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Reads the file by rows into colour, at most maxPixels pixels' worth of
// whole rows (at least one row); the failure's message, or "".
std::string ReadByRows(const std::string& path, const pixoran::PreviewRaster* expected,
                       int64_t maxPixels = INT64_MAX) {
    try {
        const std::unique_ptr<pixoran::PictureRows> rows = pixoran::OpenPictureRows(path);
        if (expected != nullptr &&
            (rows->Width() != expected->Width() || rows->Height() != expected->Height()))
            Fault("rows and the whole picture differ in size");
        // Rows of no pixels need no reading (and may be billions).
        if (rows->Blank()) return {};
        std::vector<uint8_t> bgr(3 * static_cast<size_t>(rows->Width()));
        const int64_t perRow = std::max<int64_t>(1, rows->Width());
        const int64_t count =
            std::min<int64_t>(rows->Height(), std::max<int64_t>(1, maxPixels / perRow));
        for (int32_t y = 0; y < count; ++y) {
            pixoran::RowToBgr(rows->Form(), rows->NextRow(), rows->Width(), rows->Colours(),
                              bgr.data());
            if (expected != nullptr && !bgr.empty() &&
                std::memcmp(bgr.data(), expected->Row(y), bgr.size()) != 0)
                Fault("a row differs from the whole picture's");
        }
    } catch (const pixoran::PixoranError& error) {
        return error.what();
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small file may describe a large picture honestly (a GIF's screen
    // needs no data): such a picture is refused with "Out of memory" below
    // the fuzzer's own limit of 512 MB for one allocation, as on a machine
    // without the memory.
    static const bool kLimited = [] {
        pixoran::SetAllocationLimit(size_t{480} << 20);
        return true;
    }();
    (void)kLimited;
    static ScratchFile scratch;
    const std::string& path = scratch.Write(data, size);
    try {
        const pixoran::PreviewRaster picture = pixoran::LoadPicture(path);
        // Touch the first and the last row so that a raster whose size
        // disagrees with its storage shows up under the sanitizers.
        if (!picture.Empty()) {
            volatile uint8_t sink = picture.Row(0)[0];
            sink = picture.Row(picture.Height() - 1)[3 * static_cast<size_t>(picture.Width()) - 1];
            (void)sink;
        }
        if (!ReadByRows(path, &picture).empty()) Fault("rows failed where the picture loaded");
    } catch (const pixoran::PixoranError& error) {
        // The refusal a user would see: it must carry a message.
        if (error.what()[0] == '\0') Fault("reader failed with an empty message");
        // A picture too large for memory may still read by rows, or fail in
        // data that the whole-picture read never reached. Its rows are read
        // only as far as a budget: its size costs the input nothing (a 223
        // byte GIF stated a 34790 x 42894 screen with one frame), and reading
        // a billion pixels through the sanitizers takes longer than the
        // fuzzer waits for one input.
        const bool tooLarge = dynamic_cast<const pixoran::EOutOfMemory*>(&error) != nullptr;
        const std::string rows = ReadByRows(path, nullptr, tooLarge ? kRowPixels : INT64_MAX);
        if (rows != error.what() && !tooLarge)
            Fault("rows failed otherwise than the whole picture");
    }
    return 0;
}
