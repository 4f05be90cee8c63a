// Small helpers shared by the tests: rasters drawn as text, temporary folders,
// whole-file reads, runs as an unprivileged user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "pixoran/core/preview_raster.h"

namespace pixoran::test {

// A black-and-white preview from rows of text, top row first: 'X' is a
// feature (black) pixel, anything else background (white).
inline PreviewRaster RasterFromText(std::initializer_list<std::string> rows) {
    const int32_t height = static_cast<int32_t>(rows.size());
    const int32_t width = height == 0 ? 0 : static_cast<int32_t>(rows.begin()->size());
    PreviewRaster raster(width, height);
    int32_t y = 0;
    for (const std::string& row : rows) {
        for (int32_t x = 0; x < width; ++x) raster.SetPixel(x, y, row[x] == 'X' ? 0u : 0xFFFFFFu);
        ++y;
    }
    return raster;
}

// The raster as text in the same form, for readable failures.
inline std::string ToString(const PreviewRaster& raster) {
    std::string text;
    for (int32_t y = 0; y < raster.Height(); ++y) {
        for (int32_t x = 0; x < raster.Width(); ++x) text += raster.Row(y)[3 * x] == 0 ? 'X' : '.';
        text += '\n';
    }
    return text;
}

// A file name as a test name: every character but letters and digits becomes
// "_" ("scan.old.PNG" gives "scan_old_PNG").
inline std::string TestNameOf(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pixoran-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The account permission tests run as: nobody (65534) when the tests run as
// root, since root may write anywhere and would hide the failure under test;
// the current user otherwise.
struct Account {
    uid_t uid;
    gid_t gid;
};

inline Account UnprivilegedAccount() {
    if (::geteuid() == 0) return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

// Runs `body` in a child process as UnprivilegedAccount(), without any
// supplementary group. `body` returns "" when all was as expected, otherwise
// what was not; that text comes back here (or what went wrong with the child).
inline std::string RunUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(fds[0]);
        std::string result;
        const Account account = UnprivilegedAccount();
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
                                 ::setuid(account.uid) != 0)) {
            result = "cannot become the unprivileged user";
        } else {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            } catch (...) {
                result = "unknown exception";
            }
        }
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t put = ::write(fds[1], result.data() + done, result.size() - done);
            if (put <= 0) break;
            done += static_cast<size_t>(put);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[1024];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return result + " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    return result;
}

// The three comment lines every CIF file starts with, for a pixel size.
inline std::string CifHeader(int pixelSizeUm) {
    std::ostringstream out;
    out << "(CIF written by Lithra Bitmap Import);\r\n(1 CIF unit = 0.01 micron);\r\n"
        << "(Each pixel is converted to an area of " << pixelSizeUm << " x " << pixelSizeUm
        << " microns);\r\n";
    return out.str();
}

}  // namespace pixoran::test
