// Fuzz target for one picture reader, chosen at build time by
// PIXORAN_FUZZ_EXTENSION ("bmp", "gif", "png", "jpg", "tif", "ico").
//
// The input becomes the content of a file named with that extension and goes
// through LoadPicture, as the window's open does. A reader may refuse the file
// only with the failures the user can see (PixoranError and its kinds); any
// other exception, a crash, a sanitizer report, a hang or an allocation far
// beyond what the input can justify is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/picture_loader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    } catch (const pixoran::PixoranError& error) {
        // The refusal a user would see: it must carry a message.
        if (error.what()[0] == '\0') {
            std::fprintf(stderr, "reader failed with an empty message\n");
            std::abort();
        }
    }
    return 0;
}
