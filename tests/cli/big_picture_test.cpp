// The converter on pictures too large for the memory it may use: it must fail
// with "Out of memory" before the output file is touched, in both modes, and
// never crash or be killed. With a --preview it takes the window's way and
// holds the whole picture; without one it streams, holding a few rows in box
// mode and only the mask in polygon mode, so that the same pictures convert. Two ways to run short:
// the PIXORAN_MEMORY_LIMIT variable (a limit on any one buffer, checked by AllocateBytes), and a
// real address-space limit (RLIMIT_AS), under which the allocation itself fails.
//
// The pictures are sparse bitmap files: a header and a hole of zero bytes
// (black pixels), so a 400-megapixel picture costs no disk space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "test_util.h"

namespace pixoran {
namespace {

struct RunResult {
    int status = -1;
    std::string err;
};

// Runs the converter with extra environment entries and, when addressSpace is
// not 0, that RLIMIT_AS.
RunResult Convert(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  rlim_t addressSpace = 0) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
        if (addressSpace != 0) {
            const rlimit limit{addressSpace, addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(99);
        }
        std::vector<char*> argv{const_cast<char*>(PIXORAN_CONVERT)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PIXORAN_CONVERT, argv.data());
        ::_exit(98);
    }
    ::close(pipeFds[1]);
    RunResult run;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A 24-bit bottom-up bitmap of width × height black pixels, stored sparsely.
void WriteSparseBitmap(const std::string& path, int32_t width, int32_t height) {
    const uint64_t stride = (uint64_t{3} * static_cast<uint32_t>(width) + 3) & ~uint64_t{3};
    const uint64_t dataSize = stride * static_cast<uint32_t>(height);
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(2, static_cast<uint32_t>(std::min<uint64_t>(54 + dataSize, UINT32_MAX)));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(54 + dataSize)), 0);
    ::close(fd);
}

// A 1-bit bottom-up bitmap (colour 0 white, 1 black) of width × height
// pixels, stored sparsely: all white but for the bottom row, which is black.
void WriteSparseBilevel(const std::string& path, int32_t width, int32_t height) {
    const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    const uint64_t dataSize = stride * static_cast<uint32_t>(height);
    uint8_t header[62] = {'B', 'M'};
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(2, static_cast<uint32_t>(std::min<uint64_t>(62 + dataSize, UINT32_MAX)));
    put32(10, 62);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 1;
    put32(46, 2);
    put32(54, 0xFFFFFF);  // colour 0: white; colour 1 (from byte 58) black
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    const std::vector<uint8_t> black(stride, 0xFF);
    ASSERT_EQ(::write(fd, black.data(), black.size()), static_cast<ssize_t>(black.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(62 + dataSize)), 0);
    ::close(fd);
}

// The records of a CIF file: its lines that start with "B" or "P".
size_t RecordCount(const std::string& cif) {
    size_t count = 0;
    for (size_t at = 0; at < cif.size(); at = cif.find('\n', at) + 1) {
        if (cif.compare(at, 2, "B ") == 0 || cif.compare(at, 2, "P ") == 0) ++count;
        if (cif.find('\n', at) == std::string::npos) break;
    }
    return count + (cif.find("L L1;B ") != std::string::npos ? 1 : 0);
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

struct LimitCase {
    const char* name;
    bool polygons;
    bool existingOutput;  // an older file of the output name must survive
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class OutOfMemoryTest : public ::testing::TestWithParam<LimitCase> {
  protected:
    // Checks the run failed as a user should see it and left no CIF behind.
    void ExpectCleanFailure(const RunResult& run, const std::string& output) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "pixoran-convert: Out of memory.\n");
        if (GetParam().existingOutput)
            EXPECT_EQ(test::ReadFile(output), "older file");
        else
            EXPECT_FALSE(std::filesystem::exists(output));
        // Nothing else either: no temporary file, no preview.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            ++files;
        EXPECT_EQ(files, GetParam().existingOutput ? 2u : 1u);
    }

    std::vector<std::string> Args(const std::string& input, const std::string& output) {
        std::vector<std::string> args{"--quiet", "--preview", dir / "preview.bmp"};
        if (GetParam().polygons) args.push_back("--polygons");
        args.push_back(input);
        args.push_back(output);
        return args;
    }

    test::TempDir dir;
};

TEST_P(OutOfMemoryTest, LimitVariableRefusesThePictureBeforeTheFileIsTouched) {
    const std::string input = dir / "big.bmp";
    const std::string output = dir / "out.cif";
    WriteSparseBitmap(input, 3000, 2000);  // 18 MB of pixels
    if (GetParam().existingOutput) test::WriteFile(output, "older file");
    ExpectCleanFailure(Convert(Args(input, output), {"PIXORAN_MEMORY_LIMIT=8M"}), output);
}

// A real shortage: an address space of 1 GiB cannot hold 400 megapixels at 3
// bytes each. The sanitizers reserve far more address space than that, so
// this runs only in builds without them.
TEST_P(OutOfMemoryTest, AddressSpaceLimitFailsCleanlyOn400Megapixels) {
    if (SanitizedBuild()) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    const std::string input = dir / "big.bmp";
    const std::string output = dir / "out.cif";
    WriteSparseBitmap(input, 20000, 20000);
    if (GetParam().existingOutput) test::WriteFile(output, "older file");
    ExpectCleanFailure(Convert(Args(input, output), {}, rlim_t{1} << 30), output);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutOfMemoryTest,
                         ::testing::Values(LimitCase{"Boxes", false, false},
                                           LimitCase{"Polygons", true, false},
                                           LimitCase{"BoxesOverOldFile", false, true},
                                           LimitCase{"PolygonsOverOldFile", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a limit the picture fits in, the conversion runs as without one.
TEST(MemoryLimitTest, PictureWithinTheLimitConverts) {
    test::TempDir dir;
    WriteSparseBitmap(dir / "small.bmp", 300, 200);
    const RunResult run = Convert({"--quiet", "--polygons", dir / "small.bmp", dir / "out.cif"},
                                  {"PIXORAN_MEMORY_LIMIT=1M"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string cif = test::ReadFile(dir / "out.cif");
    EXPECT_TRUE(cif.ends_with("E\r\n")) << cif.substr(cif.size() > 100 ? cif.size() - 100 : 0);
}

TEST(MemoryLimitTest, MalformedLimitIsAUsageError) {
    test::TempDir dir;
    WriteSparseBitmap(dir / "small.bmp", 3, 2);
    for (const char* value :
         {"PIXORAN_MEMORY_LIMIT=lots", "PIXORAN_MEMORY_LIMIT=12T", "PIXORAN_MEMORY_LIMIT=0",
          "PIXORAN_MEMORY_LIMIT=M", "PIXORAN_MEMORY_LIMIT=99999999999999999999"}) {
        const RunResult run = Convert({dir / "small.bmp", dir / "out.cif"}, {value});
        EXPECT_EQ(run.status, 2) << value;
        EXPECT_NE(run.err.find("PIXORAN_MEMORY_LIMIT takes a size in bytes"), std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cif")) << value;
    }
}

// Streaming. A picture whose raster (18 MB) exceeds the limit converts in box
// mode, which holds a few rows, and in polygon mode while the mask (a bit a
// pixel: 0.75 MB) fits; a smaller limit refuses polygon mode before the file
// is touched.
TEST(StreamingLimitTest, PictureLargerThanTheLimitConverts) {
    test::TempDir dir;
    const std::string input = dir / "big.bmp";
    WriteSparseBitmap(input, 3000, 2000);
    for (bool polygons : {false, true}) {
        SCOPED_TRACE(polygons ? "polygons" : "boxes");
        const std::string output = dir / "out.cif";
        std::vector<std::string> args{"--quiet", "--pixel-size", "1", input, output};
        if (polygons) args.insert(args.begin(), "--polygons");
        const RunResult run = Convert(args, {"PIXORAN_MEMORY_LIMIT=8M"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string cif = test::ReadFile(output);
        EXPECT_TRUE(cif.ends_with("E\r\n"));
        // All black: one box per row in box mode; in polygon mode what the
        // conversion writes without a limit.
        if (polygons) {
            args[args.size() - 1] = dir / "unlimited.cif";
            ASSERT_EQ(Convert(args).status, 0);
            EXPECT_TRUE(cif == test::ReadFile(dir / "unlimited.cif"));
            std::filesystem::remove(dir / "unlimited.cif");
        } else {
            EXPECT_EQ(RecordCount(cif), 2000u);
        }
        std::filesystem::remove(output);
    }
    const RunResult refused =
        Convert({"--quiet", "--polygons", input, dir / "out.cif"}, {"PIXORAN_MEMORY_LIMIT=512K"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pixoran-convert: Out of memory.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.cif"));
}

// A real shortage: in an address space of 1 GiB, 400 megapixels convert in
// box mode (the whole picture would take 1.2 GB), and in polygon mode, whose
// mask takes 50 MB.
TEST(StreamingLimitTest, AddressSpaceLimitConverts400MegapixelsInBothModes) {
    if (SanitizedBuild()) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    test::TempDir dir;
    WriteSparseBitmap(dir / "colour.bmp", 20000, 20000);
    const RunResult boxes =
        Convert({"--quiet", dir / "colour.bmp", dir / "boxes.cif"}, {}, rlim_t{1} << 30);
    ASSERT_EQ(boxes.status, 0) << boxes.err;
    EXPECT_EQ(RecordCount(test::ReadFile(dir / "boxes.cif")), 20000u);
    std::filesystem::remove(dir / "boxes.cif");

    WriteSparseBilevel(dir / "bilevel.bmp", 20000, 20000);
    const RunResult polygons = Convert(
        {"--quiet", "--polygons", dir / "bilevel.bmp", dir / "polygons.cif"}, {}, rlim_t{1} << 30);
    ASSERT_EQ(polygons.status, 0) << polygons.err;
    // The bottom row: strips of 98 cells (the default budget), the rest left over.
    EXPECT_EQ(RecordCount(test::ReadFile(dir / "polygons.cif")), 20000u / 98 + 1);
}

// A bitmap preview holds at most 4 GiB, and a GIF of 35 bytes can claim a
// 40000 x 40000 screen (4.8 GB as a preview). Such a preview is refused as
// soon as the header gives the size, after the settings' own errors, without
// reading the picture: under a limit of 8 MiB, reading it would end in "Out
// of memory" instead, as it does when the preview is a PNG, which can hold it.
TEST(PreviewLimitTest, BitmapPreviewTooLargeIsRefusedBeforeThePictureIsRead) {
    test::TempDir dir;
    const std::string input = dir / "screen.gif";
    // Screen 40000 x 40000 with a table of black and white, black background;
    // one black pixel as the frame at (0, 0), LZW codes clear, 0, end.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x9c, 0x40, 0x9c, 0x80, 0,
                                 0,   0,   0,   0,   255, 255, 255,  ',',  0,    0,    0,    0,
                                 1,   0,   1,   0,   0,   2,   2,    0x44, 0x01, 0,    ';'};
    test::WriteFile(input, std::string(std::begin(gif), std::end(gif)));
    const std::string output = dir / "out.cif";
    const std::string bmp = dir / "preview.bmp";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--preview", bmp}, "The preview is too large for a bitmap file."},
        {{"--polygons", "--preview", bmp}, "The preview is too large for a bitmap file."},
        {{"--dither", "bayer4", "--preview", bmp}, "The preview is too large for a bitmap file."},
        {{"--levels", "4", "--preview", bmp}, "The preview is too large for a bitmap file."},
        {{"--max-nodes", "lots", "--preview", bmp}, "''lots'' is not a valid integer value."},
        {{"--preview", dir / "preview.png"}, "Out of memory."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--quiet");
        args.push_back(input);
        args.push_back(output);
        const RunResult run = Convert(args, {"PIXORAN_MEMORY_LIMIT=8M"});
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, "pixoran-convert: " + c.message + "\n") << c.args[0];
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            ++files;
        EXPECT_EQ(files, 1u) << c.args[0];  // the picture alone
    }
}

}  // namespace
}  // namespace pixoran
