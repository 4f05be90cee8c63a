// The converter as a user runs it: arguments, exit status, stderr, files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "export_helpers.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_writer.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "test_util.h"

// Runs the converter in a child process on a small ramp picture and checks its exit status, both
// output streams and the files it writes. Tests call Convert, which spawns the program and returns
// what it did as a RunResult; the ConvertTest fixture has drawn the picture into a temporary
// directory by then. Where exact output matters, the same picture also goes through the library
// calls and the two files are compared byte for byte. Status 0 means success, even with a notice,
// 1 a failed conversion and 2 a wrong command line. POSIX leaves the declaration of environ to the
// program.
extern char** environ;

namespace pixoran {
namespace {

struct RunResult {
    // The exit status, or -1 when the child did not exit by itself, for example when a signal
    // ended it. Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
    int status;
    std::string out;
    std::string err;
};

// Reads until end of file and then closes fd, so the caller must not use the descriptor
// afterwards. A read error (-1) ends the loop just as end of file (0) does, and the text gathered
// so far is returned. End of file comes only once every write end of the pipe is closed, in the
// parent too.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

// Takes args by value because argv needs writable strings that live until the spawn. The checks in
// here are EXPECT, not ASSERT: an ASSERT returns without a value, which a function with a result
// does not allow.
RunResult Convert(std::vector<std::string> args) {
    // The program path becomes argv[0]. It has to go in before any pointers are taken, since an
    // insert moves the strings and would leave those pointers dangling.
    args.insert(args.begin(), PIXORAN_CONVERT);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The argument array must end with a null pointer; that is how posix_spawn finds its length.
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout and stderr become the write ends of the two pipes. The actions run in
    // the order they were added.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid;
    // posix_spawn does not search PATH, so PIXORAN_CONVERT has to be a path to the program. It
    // returns an error number instead of setting errno, hence the comparison with 0.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    // The parent's copies of the write ends are closed right after this, before anything is
    // drained. With one still open, read would never report end of file and Drain would wait
    // forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The streams are read one after the other, stderr to its end first. A test whose run prints
    // more to stdout than a pipe can hold would block the child while the parent still waits on
    // stderr, so such a test needs both pipes read together.
    RunResult run;
    run.err = Drain(err[0]);  // small outputs: no risk of a full pipe
    run.out = Drain(out[0]);
    // Waiting after both streams have ended gets the exit status and leaves no zombie process
    // behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ConvertTest : public testing::Test {
  protected:
    // googletest builds a new fixture for each test, so each starts with its own directory and a
    // freshly written picture.
    void SetUp() override {
        // A 6 x 4 grey ramp: column x has brightness 50 x.
        PreviewRaster picture(6, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                // The largest value is 50 * 5 = 250, which still fits in a uint8_t; a seventh
                // column would wrap round to 44.
                const uint8_t v = static_cast<uint8_t>(50 * x);
                picture.SetPixel(x, y, Rgb(v, v, v));
            }
        // The tests rely on the file name as well: LogoAsGdsiiAndOasis expects a cell named ramp.
        input_ = dir_ / "ramp.bmp";
        WriteBitmapFile(picture, input_);
    }

    test::TempDir dir_;
    std::string input_;
};

// The pixel size is given as " +5", so a leading blank and a plus sign must be accepted and read
// as 5. With --quiet both streams have to stay empty.
TEST_F(ConvertTest, WritesTheSameBytesAsTheLibraryExport) {
    const std::string output = dir_ / "ramp.cif";
    const RunResult run =
        Convert({"--threshold", "120", "--pixel-size", " +5", "--quiet", input_, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // Reads the picture back from the file, so that the library path starts from the same input as
    // the program.
    const PreviewRaster picture = LoadPicture(input_);
    PreviewRaster preview;
    ThresholdPass(picture, preview, 120, false);
    // These fields have to repeat the options given above; a value changed in one place only makes
    // the files differ.
    ConversionSettings settings;
    settings.PixelSizeUm = 5;
    settings.ThresholdLevel = 120;
    const std::string expected = dir_ / "expected.cif";
    ExportCif(preview, settings, expected, nullptr);
    // The two files have different names, so equal bytes also mean that the output name is not
    // written into the file. The box searched for below is one row: in units of 10 nm, three
    // pixels of 5 micrometres are 1500 wide and one is 500 high. Its centre, 750 by 1750, puts it
    // in the topmost of the four rows.
    EXPECT_EQ(test::ReadFile(output), test::ReadFile(expected));
    // Columns 0..2 (brightness 0, 50, 100) are black in all four rows.
    EXPECT_NE(test::ReadFile(output).find("L L1;B 1500 500 750 1750;\r\n"), std::string::npos);
}

// At threshold 160 columns 0 to 3 (0, 50, 100, 150) are black. Four pixels of 3 micrometres make
// 1200 units of 10 nm each way, so the box is 1200 by 1200 with its centre at 600, 600. The E
// searched for right after it shows that no further shape follows.
TEST_F(ConvertTest, OutlinesAndRectanglesWriteTheLibraryExportsBytes) {
    const PreviewRaster picture = LoadPicture(input_);
    PreviewRaster preview;
    ThresholdPass(picture, preview, 160, false);
    ConversionSettings settings;
    settings.PixelSizeUm = 3;
    settings.ThresholdLevel = 160;
    settings.MaxPolygonNodes = 250;
    const struct {
        const char* option;
        ExportGeometry geometry;
    } cases[] = {{"--outlines", ExportGeometry::Outlines},
                 {"--rectangles", ExportGeometry::Rectangles}};
    // Both rounds write to the same two paths, so the status is asserted first; otherwise a failed
    // second run could be compared with a file left by the first.
    for (const auto& c : cases) {
        const std::string output = dir_ / "merged.cif";
        const RunResult run = Convert({c.option, "--threshold", "160", "--pixel-size", "3",
                                       "--max-nodes", "250", "-q", input_, output});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string expected = dir_ / "expected.cif";
        ExportCif(preview, settings, c.geometry, expected, nullptr);
        EXPECT_EQ(test::ReadFile(output), test::ReadFile(expected)) << c.option;
        // Columns 0..3 black in all four rows: one box either way.
        EXPECT_NE(test::ReadFile(output).find("L L1;B 1200 1200 600 600;\r\nE"), std::string::npos)
            << c.option;
    }
}

// A conflict is a usage error, status 2, and stops the run before the output is created.
TEST_F(ConvertTest, GeometryOptionsExcludeEachOther) {
    const std::string output = dir_ / "never.cif";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--outlines", "--rectangles", input_, output}, "--outlines and --rectangles"},
        {{"--polygons", "--outlines", input_, output}, "--polygons and --outlines"},
        // Named in the order --help lists them, whichever came first.
        {{"--rectangles", "--polygons", input_, output}, "--polygons and --rectangles"},
    };
    for (const auto& c : cases) {
        const RunResult run = Convert(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "pixoran-convert: " + c.message +
                               " exclude each other\nTry 'pixoran-convert --help' for more "
                               "information.\n");
    }
    // This check has to stay ahead of the last run in this test, which succeeds and creates the
    // file.
    EXPECT_FALSE(std::filesystem::exists(output));
    // A switch that takes no value refuses one given with an equals sign.
    EXPECT_EQ(Convert({"--outlines=yes", input_, output}).status, 2);
    // The same option twice is no conflict.
    EXPECT_EQ(Convert({"-q", "--outlines", "--outlines", input_, output}).status, 0);
}

// At threshold 120 columns 0 to 2 would be black; --invert swaps that, so the X cells expected in
// the preview are columns 3 to 5. Without --quiet the output path is reported on stdout, while the
// preview file is not mentioned.
TEST_F(ConvertTest, InvertAndPreviewFile) {
    const std::string output = dir_ / "inv.cif";
    const std::string preview = dir_ / "preview.bmp";
    const RunResult run =
        Convert({"--invert", "--threshold=120", "--preview", preview, input_, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote " + output + "\n");
    const PreviewRaster written = LoadPicture(preview);
    EXPECT_EQ(test::ToString(written), "...XXX\n...XXX\n...XXX\n...XXX\n");
}

// The warning goes to stderr but the status stays 0, so a script that looks only at the status
// sees a success.
TEST_F(ConvertTest, ADamagedPictureThatLoadsIsConvertedWithAWarning) {
    const std::string cut = std::string(PIXORAN_TEST_DATA) + "/jpeg/testorig_cut_half.jpg";
    const std::string output = dir_ / "cut.gds";
    const RunResult run = Convert({"--dither", "floyd-steinberg", cut, output});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "pixoran-convert: " + cut + ": the JPEG data end early; the rest is grey\n");
    EXPECT_TRUE(std::filesystem::exists(output));
    // --quiet prints nothing but errors.
    EXPECT_EQ(Convert({"--quiet", cut, output}).err, "");
}

// The notice depends on whether --background was given, not on its value: naming black silences it
// and leaves the bytes unchanged.
TEST_F(ConvertTest, TransparentPixelsAreToldOfUnlessABackgroundIsChosen) {
    const std::string logo = std::string(PIXORAN_TEST_DATA) + "/png/basn6a08.png";
    const std::string black = dir_ / "black.cif", white = dir_ / "white.cif";
    RunResult run = Convert({logo, black});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "pixoran-convert: " + logo +
                           ": transparent pixels are blended over black; --background white or "
                           "#RRGGBB blends them over another colour\n");
    // black is the default, said or not; another colour gives other cells.
    EXPECT_EQ(Convert({"--background", "black", logo, dir_ / "said.cif"}).err, "");
    EXPECT_EQ(test::ReadFile(dir_ / "said.cif"), test::ReadFile(black));
    // Uses the form with an equals sign, while the runs around it pass the value as a separate
    // argument. The word white must then give the same bytes as #FFFFFF.
    run = Convert({"--background=#FFFFFF", logo, white});
    EXPECT_EQ(run.err, "");
    EXPECT_NE(test::ReadFile(white), test::ReadFile(black));
    EXPECT_EQ(Convert({"--background", "white", logo, dir_ / "w2.cif"}).status, 0);
    EXPECT_EQ(test::ReadFile(dir_ / "w2.cif"), test::ReadFile(white));
    // Covers an unknown colour name, the three-digit short form, letters that are not hex digits
    // and an empty value.
    for (const char* bad : {"grey", "#FFF", "#GGGGGG", ""}) {
        run = Convert({"--background", bad, logo, dir_ / "never.cif"});
        EXPECT_EQ(run.status, 2) << bad;
        // Only the first line of stderr is compared here.
        EXPECT_EQ(
            run.err.substr(0, run.err.find('\n')),
            std::string("pixoran-convert: --background takes black, white or #RRGGBB, not '") +
                bad + "'");
    }
}

// Bad numbers for --pixel-size and --max-nodes belong here, with status 1, whereas a bad
// --threshold is a usage error with status 2. These messages also end without the hint to try
// --help.
TEST_F(ConvertTest, ConversionErrorsUseTheErrorBoxTextAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string missing = dir_ / "missing.bmp";
    const std::string notes = dir_ / "notes.txt";
    test::WriteFile(notes, "hello");
    const std::string damaged = dir_ / "damaged.bmp";
    // Keeps the first 60 bytes, so the file still begins like a bitmap but ends too early.
    test::WriteFile(damaged, test::ReadFile(input_).substr(0, 60));
    const std::string output = dir_ / "never.cif";
    const Case cases[] = {
        {{missing, output}, "Cannot open file \"" + missing + "\". No such file or directory."},
        // The picture's own errors name it; a folder is said to be one.
        {{notes, output}, notes + ": Unknown picture file extension (.txt)"},
        {{damaged, output}, damaged + ": Stream read error."},
        {{dir_.Path().string(), output},
         "Cannot open file \"" + dir_.Path().string() + "\". Is a directory."},
        // A fractional pixel size is pointed to nanometres.
        {{"--pixel-size", "1.5", input_, output},
         "''1.5'' is not a valid integer value.\npixoran-convert: --pixel-size takes whole "
         "micrometres; for 1.5 micrometres give --pixel-nm 1500"},
        {{"--pixel-size", "", input_, output}, "'''' is not a valid integer value."},
        {{"--max-nodes", "lots", input_, output}, "''lots'' is not a valid integer value."},
        {{input_, (dir_ / "no-folder" / "x.cif").string()},
         "Cannot create file \"" + (dir_ / "no-folder" / "x.cif").string() +
             "\". No such file or directory."},
    };
    for (const Case& c : cases) {
        const RunResult run = Convert(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pixoran-convert: " + c.message + "\n");
    }
    // One check after the loop is enough, because nothing in the loop deletes a file. The last
    // case names a different output, in a folder that does not exist.
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A named pipe as the picture is refused at once, with the path tidied. Were
// the converter to wait for a writer, the watchdog would free it after ten
// seconds and the test would fail on its message instead of hanging.
TEST_F(ConvertTest, NamedPipeAsInputIsRefusedAtOnce) {
    const std::string pipe = dir_ / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::filesystem::create_directory(dir_ / "sub");
    // Atomic because the watchdog thread reads it while this thread sets it.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (finished) return;
        // With O_NONBLOCK this open fails at once when nobody is reading the pipe, so the watchdog
        // cannot get stuck itself. If the converter is waiting, the open succeeds and lets it go
        // on, and the close then gives it end of file.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    });
    // The path takes a detour through "." and "sub/..", but the message must show the plain one.
    // The folder sub has to exist, since the system looks it up before it follows the "..".
    const RunResult run =
        Convert({(dir_ / "." / "sub" / ".." / "pipe.png").string(), dir_ / "x.cif"});
    // Set and joined before the checks: a std::thread destroyed while still joinable ends the
    // whole test program. The watchdog notices the flag at its next wake-up, within about 100 ms.
    finished = true;
    watchdog.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pixoran-convert: Cannot open file \"" + pipe + "\". Is a named pipe.\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.cif"));
}

TEST_F(ConvertTest, UsageErrorsGiveStatusTwo) {
    const std::string output = dir_ / "never.cif";
    // The first three cases have the wrong number of file names: none, one and three. 256 is one
    // more than a brightness of 8 bits can be, and the lone --threshold has no value after it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {input_},
        {input_, output, "extra"},
        {"--threshold", "256", input_, output},
        {"--threshold", "-1", input_, output},
        {"--threshold", "12a", input_, output},
        {"--threshold", "", input_, output},
        {"--threshold"},
        {"--frobnicate", input_, output},
        {"--invert=yes", input_, output},
    };
    for (const auto& args : cases) {
        const RunResult run = Convert(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        // Only the start and the hint are checked, so the wording between them may change without
        // breaking this test.
        EXPECT_TRUE(run.err.starts_with("pixoran-convert: ")) << run.err;
        EXPECT_NE(run.err.find("Try 'pixoran-convert --help'"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Every bad value of the layout options: status 2, a message that names the
// problem, and no file.
TEST_F(ConvertTest, BadLayoutOptionsAreUsageErrorsThatWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string message;
    };
    // Several values sit just past a limit: 2147483648 is one more than a signed 32-bit integer
    // holds, 32768 one more than the highest layer, and 33 letters one more than a cell name may
    // have. For CIF, 105 nm would be 10.5 units of 10 nm and an offset of 5 nm half a unit, so
    // both are refused instead of rounded.
    const Case cases[] = {
        {{"--format", "dxf"}, "out.gds", "--format takes cif, gds or oasis, not 'dxf'"},
        {{},
         "out.txt",
         "cannot tell the format of '<out>' from its extension: name it .cif, .gds, .gds2, "
         ".gdsii, .oas or .oasis, or give --format cif|gds|oasis"},
        {{"--format", "gds"}, "out.cif", "--format gds does not match the extension of '<out>'"},
        {{"--pixel-nm", "0"},
         "out.gds",
         "--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"},
        {{"--pixel-nm", "2147483648"},
         "out.gds",
         "--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"},
        {{"--pixel-nm", "10,"},
         "out.gds",
         "--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"},
        {{"--pixel-nm", "1.5"},
         "out.oas",
         "--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"},
        {{"--pixel-nm", "100", "--pixel-size", "1"},
         "out.gds",
         "give --pixel-size (micrometres) or --pixel-nm (nanometres), not both"},
        {{"--pixel-nm", "105"},
         "out.cif",
         "CIF counts in units of 10 nm and cannot hold a pixel size of 105 nm exactly; GDSII "
         "and OASIS (1 nm) can"},
        {{"--offset-nm", "5,0"},
         "out.cif",
         "CIF counts in units of 10 nm and cannot hold an offset of 5,0 nm exactly; GDSII and "
         "OASIS (1 nm) can"},
        {{"--layer", "32768"},
         "out.gds",
         "--layer takes N or N/D, layer and datatype from 0 to 32767"},
        {{"--layer", "63/x"},
         "out.oas",
         "--layer takes N or N/D, layer and datatype from 0 to 32767"},
        {{"--layer", "L1"},
         "out.gds",
         "--layer takes N or N/D, layer and datatype from 0 to 32767"},
        {{"--layer", "63/0"},
         "out.cif",
         "--layer for CIF takes a layer name of 1 to 4 capital letters and digits, such as L1 "
         "(N/D numbers are for GDSII and OASIS)"},
        {{"--layer", "metal"},
         "out.cif",
         "--layer for CIF takes a layer name of 1 to 4 capital letters and digits, such as L1 "
         "(N/D numbers are for GDSII and OASIS)"},
        {{"--cell", "my cell"}, "out.gds", "--cell takes 1 to 32 letters, digits, _, ? and $"},
        {{"--cell", std::string(33, 'A')},
         "out.oas",
         "--cell takes 1 to 32 letters, digits, _, ? and $"},
        {{"--anchor", "middle"},
         "out.gds",
         "--anchor takes bottom-left, bottom, bottom-right, left, center, right, top-left, top "
         "or top-right"},
        {{"--offset-nm", "100"},
         "out.gds",
         "--offset-nm takes X,Y, two whole numbers of nanometres"},
        {{"--offset-nm", "1,2147483648"},
         "out.gds",
         "--offset-nm takes X,Y, two whole numbers of nanometres"},
        {{"--layer"}, "out.gds", "option --layer needs a value"},
    };
    for (const Case& c : cases) {
        const std::string output = dir_ / c.output;
        std::vector<std::string> args = c.args;
        // A case that ends in --layer tests the missing value, so nothing may follow it; the input
        // path would be taken as the layer. The test for empty comes first because back() must not
        // be called on an empty vector.
        if (args.empty() || args.back() != "--layer") {
            args.push_back(input_);
            args.push_back(output);
        }
        const RunResult run = Convert(args);
        std::string message = c.message;
        // The temporary directory differs from run to run, so the table writes <out> and the real
        // path is put in here. Only the first occurrence is replaced.
        if (const size_t at = message.find("<out>"); at != std::string::npos)
            message.replace(at, 5, output);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.err, "pixoran-convert: " + message +
                               "\nTry 'pixoran-convert --help' for more information.\n");
        // Checked in each round, because the cases share a few output names and a stray file
        // should be blamed on the case that wrote it.
        EXPECT_FALSE(std::filesystem::exists(output)) << output;
    }
}

// A logo on layer 63/0 with 100 nm pixels centred at the origin, as GDSII and
// as OASIS, in one command each; the cell is named after the picture.
TEST_F(ConvertTest, LogoAsGdsiiAndOasis) {
    // The extension in capitals must be recognised as well. The spelling centre is accepted for
    // --anchor, although the error message lists center.
    const std::string gds = dir_ / "logo.GDS";
    const std::string oas = dir_ / "logo.oasis";
    for (const std::string& output : {gds, oas}) {
        const RunResult run = Convert({"--quiet", "--pixel-nm", "100", "--anchor", "centre",
                                       "--layer", "63/0", input_, output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    // The searched strings contain zero bytes, so each is built with an explicit length; without
    // it the string would end at the first zero. The last one holds the corner -300, -200 as two
    // big-endian 32-bit numbers in two's complement: fffffed4 and ffffff38.
    const std::string gdsBytes = test::ReadFile(gds);
    EXPECT_TRUE(gdsBytes.starts_with(std::string("\0\x06\0\x02\x02\x58", 6)));
    EXPECT_NE(gdsBytes.find(std::string("\0\x08\x06\x06ramp", 8)), std::string::npos);
    EXPECT_NE(gdsBytes.find(std::string("\0\x06\x0d\x02\0\x3f", 6)), std::string::npos);
    // Columns 0..2 of the 6 x 4 ramp, centred: x from -300 to 0, y from -200 to 200 nm.
    EXPECT_NE(gdsBytes.find(std::string("\xff\xff\xfe\xd4\xff\xff\xff\x38", 8)), std::string::npos);
    const std::string oasBytes = test::ReadFile(oas);
    EXPECT_TRUE(oasBytes.starts_with("%SEMI-OASIS\r\n"));
    EXPECT_NE(oasBytes.find("\x03\x04ramp"), std::string::npos);
}

// The limit applies to GDSII alone: 8190 passes without a word, and so does 30000 when the output
// is OASIS. The run still succeeds with the lowered value.
TEST_F(ConvertTest, GdsiiLowersTheOutlinesVertexLimitWithANotice) {
    const std::string output = dir_ / "outlines.gds";
    RunResult run = Convert({"--outlines", "--max-nodes", "30000", input_, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pixoran-convert: GDSII holds at most 8190 points in a polygon: the vertex limit of "
              "the outlines is lowered from 30000 to 8190\n");
    EXPECT_EQ(Convert({"--outlines", "--max-nodes", "8190", input_, output}).err, "");
    EXPECT_EQ(Convert({"--outlines", "--max-nodes", "30000", input_, dir_ / "o.oas"}).err, "");
}

// With --polygons the budget is lowered to 8191, one more than the 8190 that --outlines gets, so
// the two limits must not be merged into one number.
TEST_F(ConvertTest, GdsiiLowersALargeNodeBudgetWithANotice) {
    const std::string output = dir_ / "big.gds";
    RunResult run = Convert({"--polygons", "--max-nodes", "30000", input_, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pixoran-convert: GDSII holds at most 8190 points in a polygon: the node budget is "
              "lowered from 30000 to 8191\n");
    // The notice is not an error, so --quiet suppresses it.
    run = Convert({"--quiet", "--polygons", "--max-nodes", "30000", input_, output});
    EXPECT_EQ(run.err, "");
    // Within the limit, and in the other formats, nothing is said.
    run = Convert({"--polygons", "--max-nodes", "8191", input_, output});
    EXPECT_EQ(run.err, "");
    run = Convert({"--polygons", "--max-nodes", "30000", input_, dir_ / "big.oas"});
    EXPECT_EQ(run.err, "");
}

TEST_F(ConvertTest, HelpAndVersion) {
    const RunResult help = Convert({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pixoran-convert [OPTIONS] INPUT OUTPUT.cif"),
              std::string::npos);
    // The line break and two blanks in front make sure the option starts a line of its own in the
    // list, and is not just mentioned in some other text.
    EXPECT_NE(help.out.find("\n  --outlines "), std::string::npos);
    EXPECT_NE(help.out.find("\n  --rectangles "), std::string::npos);
    const RunResult version = Convert({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pixoran-convert (Pixoran) 4.0\n");
}

// A pixel size out of range is no error: 20000 gives the header of 10000, and $0, which is
// accepted as a number, gives the header of 1. Text that is not a number fails with status 1
// instead.
TEST_F(ConvertTest, ClampedTextsReachTheHeader) {
    const std::string output = dir_ / "clamped.cif";
    ASSERT_EQ(Convert({"-q", "--pixel-size", "20000", "--max-nodes", "5", input_, output}).status,
              0);
    EXPECT_TRUE(test::ReadFile(output).starts_with(test::CifHeader(10000)));
    ASSERT_EQ(Convert({"-q", "--pixel-size", "$0", input_, output}).status, 0);
    EXPECT_TRUE(test::ReadFile(output).starts_with(test::CifHeader(1)));
}

}  // namespace
}  // namespace pixoran
