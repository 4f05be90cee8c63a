// Small helpers shared by the picture reader tests: file bytes, temporary
// files, a readable first difference between rasters, and the damaged-file
// sweep every reader must survive.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/input_file.h"

namespace pixoran::testing_support {

inline std::string DataPath(const std::string& relative) {
    return std::string(PIXORAN_TEST_DATA) + "/" + relative;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// A file in the temporary folder, removed when the object ends.
class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".bin") {
        static int counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("pixoran-reader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                  suffix))
                    .string();
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Sets an allocation limit for the life of the object.
class AllocationLimitScope {
  public:
    explicit AllocationLimitScope(size_t bytes) { SetAllocationLimit(bytes); }
    ~AllocationLimitScope() { SetAllocationLimit(0); }
};

// Empty when equal, else where and how the first pixel differs.
inline std::string FirstDifference(const PreviewRaster& actual, const PreviewRaster& expected) {
    std::ostringstream out;
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
        out << "size " << actual.Width() << " x " << actual.Height() << ", expected "
            << expected.Width() << " x " << expected.Height();
        return out.str();
    }
    for (int32_t y = 0; y < actual.Height(); ++y)
        for (int32_t x = 0; x < actual.Width(); ++x) {
            const uint8_t* a = actual.Row(y) + 3 * x;
            const uint8_t* e = expected.Row(y) + 3 * x;
            if (a[0] != e[0] || a[1] != e[1] || a[2] != e[2]) {
                out << "pixel (" << x << ", " << y << ") is BGR " << int(a[0]) << "," << int(a[1])
                    << "," << int(a[2]) << ", expected " << int(e[0]) << "," << int(e[1]) << ","
                    << int(e[2]);
                return out.str();
            }
        }
    return {};
}

using Reader = std::function<PreviewRaster(InputFile&)>;

// Cuts `bytes` after every `step`-th length and flips bytes one at a time:
// each damaged copy must either load or fail with EInvalidGraphic (never
// another exception, a crash or a hang; the sanitizer build checks leaks and
// memory errors). Returns how many of the copies were refused.
inline int SweepDamagedCopies(const std::vector<uint8_t>& bytes, const Reader& read, size_t step) {
    int refused = 0;
    const auto tryRead = [&](const std::vector<uint8_t>& copy, const std::string& what) {
        TempFile file(copy);
        try {
            InputFile input(file.Path());
            read(input);
        } catch (const EInvalidGraphic&) {
            ++refused;
        } catch (const std::exception& error) {
            ADD_FAILURE() << what << ": unexpected " << error.what();
        }
    };
    for (size_t length = 0; length < bytes.size(); length += step)
        tryRead(std::vector<uint8_t>(bytes.begin(),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(length)),
                "cut at " + std::to_string(length));
    for (size_t at = 0; at < bytes.size(); at += step) {
        std::vector<uint8_t> copy = bytes;
        copy[at] ^= 0x5A;
        tryRead(copy, "byte " + std::to_string(at) + " changed");
    }
    return refused;
}

}  // namespace pixoran::testing_support
