// The converter's dithering, grey-level and colour-layer modes as a user runs
// them: the options and their usage errors, the files read back layer by
// layer, the preview, and the streamed run against the whole-picture run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "export_helpers.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_writer.h"
#include "pixoran/writers/export_run.h"
#include "test_util.h"

// Runs the converter as a child process and checks its exit status, its messages on standard error
// and the files it writes. Convert starts each run and hands the child this environment, so a
// variable that a test sets with setenv reaches the converter. The fixture draws two small
// pictures before each test, and the tests pass them to Convert with the options under study.
// Layouts are then compared byte by byte with another run or with the library's own export, or
// turned back into pixels by ReadCifBoxes.
extern char** environ;

namespace pixoran {
namespace {

// The status is the exit code, or -1 when the child did not exit by itself. It has no initial
// value, so Convert must set it before returning.
struct RunResult {
    int status;
    std::string err;
};

// Takes the arguments by value because argv points into the strings of this copy. The program path
// is inserted before any pointer is taken: inserting later could move the strings and leave the
// pointers dangling. Only standard error is captured; standard output stays that of the test.
RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), PIXORAN_CONVERT);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added: its standard error becomes the
    // pipe's write end, then it drops the read end, which only the parent uses.
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    RunResult run;
    char buffer[4096];
    ssize_t got;
    // Reads to the end before waiting for the child. A child with more to say than the pipe holds
    // would block in its write, and a parent already in waitpid would never empty the pipe. The
    // read can reach the end only because the parent has closed its own copy of the write end.
    while ((got = ::read(err[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(got));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit code equals, so a crash fails the tests
    // that expect 0 as well as those that expect 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The boxes of a CIF file of box mode, pixel by pixel: layer name -> the
// set of (column, raster row) it covers, each pixel counted as often as a
// box covers it.
using Coverage = std::map<std::string, std::map<std::pair<int, int>, int>>;

// Splits the text at semicolons, which end CIF commands, and strips the line breaks left at the
// front of each piece. pixelEdge is the edge of a pixel in CIF units of 0.01 µm, so a pixel size
// of 1 µm needs 100. The divisions are exact only for boxes whose edges lie on the pixel grid.
// Commands other than L and B are passed over.
Coverage ReadCifBoxes(const std::string& text, int pixelEdge, int height) {
    Coverage coverage;
    std::string layer;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, ';')) {
        while (!line.empty() && (line[0] == '\r' || line[0] == '\n')) line.erase(0, 1);
        if (line.starts_with("L ")) {
            layer = line.substr(2);
            // Creates the layer's entry even if no box follows, so the size of the map counts the
            // layers the file names, empty ones included.
            coverage[layer];
        } else if (line.starts_with("B ")) {
            std::istringstream box(line.substr(2));
            int length, width, cx, cy;
            // A CIF box gives its length along x, its width along y and then its centre, not a
            // corner.
            box >> length >> width >> cx >> cy;
            // Half the length either side of the centre gives the columns, the end excluded. With
            // an edge of 100 and a height of 8, "B 300 100 150 750" covers x from 0 to 300,
            // columns 0 to 2, and y from 700 to 800, cell 7. CIF counts y upwards and the raster
            // counts rows downwards, so cell 7 is row 8 - 1 - 7 = 0.
            for (int x = (cx - length / 2) / pixelEdge; x < (cx + length / 2) / pixelEdge; ++x)
                for (int y = (cy - width / 2) / pixelEdge; y < (cy + width / 2) / pixelEdge; ++y)
                    ++coverage[layer][{x, height - 1 - y}];
        }
    }
    return coverage;
}

// The two strings hold the paths of the pictures and are empty until SetUp has run. Several tests
// state results pixel by pixel from the formulas in SetUp, so a change to a picture has to be
// carried into them.
class ConvertModesTest : public testing::Test {
  protected:
    void SetUp() override {
        // A grey ramp of every brightness, 32 x 8 (v = x * 8 + y), and a logo
        // in three colours on white with a smooth edge between red and blue.
        PreviewRaster ramp(32, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                // Runs from 0 at the top left to 31 * 8 + 7 = 255 at the bottom right, so the cast
                // loses nothing and every brightness occurs once.
                const auto v = static_cast<uint8_t>(x * 8 + y);
                // Odd columns one blue step darker: a sum that is no multiple of 3.
                ramp.SetPixel(x, y, Rgb(v, v, static_cast<uint8_t>(v - (x % 2 != 0 && v > 0))));
            }
        ramp_ = dir_ / "ramp.bmp";
        WriteBitmapFile(ramp, ramp_);
        PreviewRaster logo(12, 6);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                // White is the ground, and the tests below replace it by column. It remains in
                // columns 9 and 11, and in columns 6 to 8 of rows 0 and 1.
                uint32_t colour = Rgb(255, 255, 255);
                if (x < 4) colour = Rgb(220, 20, 30);
                // The red part falls from 200 in row 0 to 0 in row 5, so the cast stays in range
                // for this height; a seventh row would wrap around.
                if (x >= 4 && x < 6) colour = Rgb(static_cast<uint8_t>(200 - 40 * y), 0, 160);
                if (x >= 6 && x < 9 && y > 1) colour = Rgb(10, 40, 210);
                if (x == 10) colour = Rgb(20, 20, 20);
                logo.SetPixel(x, y, colour);
            }
        logo_ = dir_ / "logo.png";
        WritePicture(logo, logo_);
    }

    test::TempDir dir_;
    std::string ramp_;
    std::string logo_;
};

// Each case pairs arguments with the complete message expected, so a change of wording in the
// converter has to be made here too. The name of the output matters: its extension chooses the
// format, and some rules hold for CIF alone or for GDSII and OASIS alone.
TEST_F(ConvertModesTest, BadModeOptionsAreUsageErrorsThatWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string message;
    };
    // The counts follow from the brightest band having no layer: 4 levels write 3 layers, and 10
    // levels write 9, which from datatype 32760 would end at 32768, one past the limit. Two edges
    // in --levels-at likewise write 2 layers. Where two options exclude each other, the message
    // need not name them in the order given: --colour-layers followed by --dither is reported with
    // --dither first.
    std::vector<Case> cases = {
        {{"--dither", "bayer3"},
         "a.cif",
         "--dither takes bayer2, bayer4, bayer8, bayer16 or floyd-steinberg, not 'bayer3'"},
        {{"--dither", "atkinson"},
         "a.cif",
         "--dither takes bayer2, bayer4, bayer8, bayer16 or floyd-steinberg, not 'atkinson'"},
        {{"--levels", "1"},
         "a.cif",
         "--levels takes a number of grey levels from 2 to 256, not '1'"},
        {{"--levels", "257"},
         "a.cif",
         "--levels takes a number of grey levels from 2 to 256, not '257'"},
        {{"--levels", "8x"},
         "a.cif",
         "--levels takes a number of grey levels from 2 to 256, not '8x'"},
        {{"--dither", "bayer8", "--levels", "4"},
         "a.cif",
         "--dither and --levels exclude each other"},
        {{"--levels", "4", "--colour-layers", "#000000=L1"},
         "a.cif",
         "--levels and --colour-layers exclude each other"},
        {{"--colour-layers", "#000000=L1", "--dither", "bayer8"},
         "a.cif",
         "--dither and --colour-layers exclude each other"},
        {{"--dither", "bayer8", "--dither", "bayer4"},
         "a.cif",
         "--dither and --dither exclude each other"},
        {{"--cumulative"}, "a.cif", "--cumulative goes with --levels or --levels-at only"},
        {{"--dither", "bayer2", "--cumulative"},
         "a.cif",
         "--cumulative goes with --levels or --levels-at only"},
        {{"--layer-per-level"},
         "a.gds",
         "--layer-per-level goes with --levels or --levels-at only"},
        {{"--levels", "4", "--threshold", "100"},
         "a.cif",
         "--threshold does not apply to --levels, which takes the brightness or colour as it is"},
        {{"--colour-layers", "#000000=L1", "--invert"},
         "a.cif",
         "--invert does not apply to --colour-layers"},
        {{"--levels", "4", "--layer", "A,B"},
         "a.cif",
         "--levels 4 writes 3 layers, but --layer names 2"},
        {{"--levels", "4", "--layer-per-level"},
         "a.cif",
         "--layer-per-level is for GDSII and OASIS; CIF names each level's layer (--layer "
         "L1,L2,...)"},
        {{"--levels", "10", "--layer", "5/32760"},
         "a.gds",
         "--levels 10 from datatype 32760 would pass 32767"},
        {{"--levels", "10", "--layer", "32760/0", "--layer-per-level"},
         "a.oas",
         "--levels 10 from layer 32760 would pass 32767"},
        {{"--levels", "4", "--levels-at", "64"},
         "a.cif",
         "--levels and --levels-at exclude each other"},
        {{"--levels-at", "64", "--dither", "bayer2"},
         "a.cif",
         "--dither and --levels-at exclude each other"},
        {{"--levels-at", "64", "--threshold", "100"},
         "a.cif",
         "--threshold does not apply to --levels-at, which takes the brightness or colour as it "
         "is"},
        {{"--levels-at", "64,128", "--layer", "A"},
         "a.cif",
         "--levels-at 64,128 writes 2 layers, but --layer names 1"},
        {{"--levels-at", "10,20", "--layer", "5/32767"},
         "a.gds",
         "--levels-at 10,20 from datatype 32767 would pass 32767"},
        {{"--colour-layers", "#00000=L1"},
         "a.cif",
         "--colour-layers takes \"#RRGGBB=LAYER,...\": colours of six hexadecimal digits, each "
         "with a layer or none, not '#00000=L1'"},
        {{"--colour-layers", "#00000G=L1"},
         "a.cif",
         "--colour-layers takes \"#RRGGBB=LAYER,...\": colours of six hexadecimal digits, each "
         "with a layer or none, not '#00000G=L1'"},
        {{"--colour-layers", "#000000=L1,"},
         "a.cif",
         "--colour-layers takes \"#RRGGBB=LAYER,...\": colours of six hexadecimal digits, each "
         "with a layer or none, not ''"},
        {{"--colour-layers", "#000000=1/0"},
         "a.cif",
         "a layer of --colour-layers for CIF takes a layer name of 1 to 4 capital letters and "
         "digits, such as L1 (N/D numbers are for GDSII and OASIS)"},
        {{"--colour-layers", "#000000=L1"},
         "a.gds",
         "a layer of --colour-layers takes N or N/D, layer and datatype from 0 to 32767"},
        {{"--colour-layers", "#000000=none,#FFFFFF=none"},
         "a.cif",
         "--colour-layers names no layer: every colour is none"},
        {{"--colour-layers", "#000000=L1", "--layer", "L2"},
         "a.cif",
         "--layer does not go with --colour-layers, whose list names the layers"},
    };
    // Doses and curves.
    const std::string curve = dir_ / "curve.txt";
    const std::string badCurve = dir_ / "bad-curve.txt";
    // Never written, so that opening it fails and the message carries the system's reason.
    const std::string missing = dir_ / "missing.txt";
    test::WriteFile(curve, "0 0\n255 1\n");
    test::WriteFile(badCurve, "0 0\n255 2\n");
    const std::vector<std::string> levels3 = {"--levels", "3", "--dose-datatypes"};
    // Appends to a command with 3 levels, that is 2 bands. The cases that test something other
    // than the number of doses therefore give two of them, or else the count could be what is
    // refused.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = levels3;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The upper limit of a dose comes from the datatype, which holds the dose in thousandths:
    // 32.767 becomes 32767, the highest datatype, and 32.768 would be one past it.
    const Case doseCases[] = {
        {{"--dose-datatypes", "--doses", "1"},
         "a.gds",
         "--dose-datatypes goes with --levels or --levels-at only"},
        {{"--levels", "4", "--doses", "1,2,3"}, "a.gds", "--doses goes with --dose-datatypes only"},
        {{"--levels", "4", "--curve", curve},
         "a.gds",
         "--curve goes with --dose-datatypes or --halftone only"},
        {{"--levels", "4", "--dose-table", "t.tsv"},
         "a.gds",
         "--dose-table goes with --dose-datatypes only"},
        {levels3, "a.gds", "--dose-datatypes takes the doses from --doses or --curve"},
        {with({"--doses", "1,2,3"}), "a.gds", "--levels 3 writes 2 bands, but --doses gives 3"},
        {{"--levels-at", "9", "--dose-datatypes", "--doses", "1,2"},
         "a.gds",
         "--levels-at 9 writes 1 bands, but --doses gives 2"},
        {with({"--doses", "1,32.768"}), "a.gds",
         "--doses takes one dose per band, decimal numbers from 0 to 32.767, comma separated, "
         "not '1,32.768'"},
        {with({"--doses", "1,-1"}), "a.gds",
         "--doses takes one dose per band, decimal numbers from 0 to 32.767, comma separated, "
         "not '1,-1'"},
        {with({"--doses", "1,2", "--curve", curve}), "a.gds",
         "--doses and --curve exclude each other"},
        {with({"--doses", "1,2", "--cumulative"}), "a.gds",
         "--cumulative and --dose-datatypes exclude each other"},
        {with({"--doses", "1,2", "--layer-per-level"}), "a.oas",
         "--layer-per-level and --dose-datatypes exclude each other"},
        {with({"--doses", "1,2"}), "a.cif",
         "--dose-datatypes is for GDSII and OASIS; CIF has no datatypes"},
        {with({"--doses", "1,2", "--layer", "4/0"}), "a.gds",
         "--dose-datatypes chooses the datatypes: --layer takes N alone"},
        {with({"--curve", badCurve}), "a.gds",
         "--curve " + badCurve + " line 2: the target must be 0 to 1, not '2'"},
        {with({"--curve", missing}), "a.gds",
         "--curve " + missing + ": cannot be read (No such file or directory)"},
    };
    cases.insert(cases.end(), std::begin(doseCases), std::end(doseCases));
    // Covers bad values, the modes that cannot be combined with --halftone, and the options that
    // mean nothing without it, each given alone.
    const Case halftoneCases[] = {
        {{"--halftone", "0"},
         "a.gds",
         "--halftone takes a cell edge in pixels, a whole number from 1 to 1000000, not '0'"},
        {{"--halftone", "2x"},
         "a.gds",
         "--halftone takes a cell edge in pixels, a whole number from 1 to 1000000, not '2x'"},
        {{"--halftone", "4", "--polygons"},
         "a.gds",
         "--polygons and --halftone exclude each other"},
        {{"--smooth", "1", "--halftone", "4"},
         "a.gds",
         "--smooth and --halftone exclude each other"},
        {{"--levels", "3", "--halftone", "4"},
         "a.gds",
         "--halftone and --levels exclude each other"},
        {{"--halftone", "4", "--dither", "bayer2"},
         "a.gds",
         "--halftone and --dither exclude each other"},
        {{"--dot", "circle"}, "a.gds", "--dot goes with --halftone only"},
        {{"--grid", "hex"}, "a.gds", "--grid goes with --halftone only"},
        {{"--hierarchy"}, "a.gds", "--hierarchy goes with --halftone only"},
        {{"--halftone", "4", "--hierarchy"},
         "a.cif",
         "--hierarchy needs GDSII or OASIS output: CIF is written flat"},
        {{"--min-width-nm", "100"}, "a.gds", "--min-width-nm goes with --halftone only"},
        {{"--min-space-nm", "100", "--polygons"},
         "a.gds",
         "--min-space-nm goes with --halftone only"},
        {{"--halftone", "4", "--min-width-nm", "0"},
         "a.gds",
         "--min-width-nm takes whole nanometres from 1 to 1000000, not '0'"},
        {{"--halftone", "4", "--min-space-nm", "1.5"},
         "a.gds",
         "--min-space-nm takes whole nanometres from 1 to 1000000, not '1.5'"},
        {{"--halftone", "4", "--dot", "round"},
         "a.gds",
         "--dot takes square or circle, not 'round'"},
        {{"--halftone", "4", "--grid", "hexagonal"},
         "a.gds",
         "--grid takes square or hex, not 'hexagonal'"},
        {{"--halftone", "4", "--preview", "p.bmp"},
         "a.gds",
         "--preview does not go with --halftone"},
    };
    cases.insert(cases.end(), std::begin(halftoneCases), std::end(halftoneCases));
    // Band edges that are not 1..255 rising strictly, or no numbers.
    for (const std::string edges : {"0,10", "10,256", "20,10", "10,10", "10,", ",10", "", "1.5"})
        cases.push_back({{"--levels-at", edges},
                         "a.cif",
                         "--levels-at takes band edges, brightness values from 1 to 255 in "
                         "strictly increasing order, comma separated, not '" +
                             edges + "'"});
    // All cases share one directory and a few output names. A file wrongly written by one case
    // would stay there and fail the later cases with the same name too, so the first failure is
    // the one to look at.
    for (const Case& c : cases) {
        const std::string output = dir_ / c.output;
        std::vector<std::string> args = c.args;
        args.push_back(ramp_);
        args.push_back(output);
        const RunResult run = Convert(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        // Compares the whole of standard error, so a second message or a stray warning fails the
        // case as well.
        EXPECT_EQ(run.err, "pixoran-convert: " + c.message +
                               "\nTry 'pixoran-convert --help' for more information.\n");
        EXPECT_FALSE(std::filesystem::exists(output)) << output;
    }
}

// Every mode, every format, every geometry: the streamed run writes the
// same bytes as the run through the whole picture and its preview (the
// window's way), and a single mask is the library's export of the mode's
// preview.
TEST_F(ConvertModesTest, StreamedRunWritesWhatThePreviewRunWrites) {
    // GDSII files carry dates, so two runs a moment apart could differ in their bytes. The fixed
    // time is passed to both children through the environment.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // The list of colours must stay the last argument of its mode, because the loop replaces the
    // last element for GDSII and OASIS. It puts two colours, blue and black, on one layer on
    // purpose: they have to be merged in the same way by both runs.
    const std::vector<std::vector<std::string>> modes = {
        {"--dither", "bayer2"},
        {"--dither", "bayer16", "--threshold", "90"},
        {"--dither", "floyd-steinberg", "--invert"},
        {"--levels", "8"},
        {"--levels", "5", "--cumulative", "--invert"},
        {"--colour-layers", "#DC141E=L7,#0A28D2=L2,#FFFFFF=none,#000000=L2"},
    };
    for (const auto& mode : modes) {
        for (const std::string extension : {"cif", "gds", "oas"}) {
            for (const std::string geometry : {"", "--polygons", "--outlines", "--rectangles"}) {
                std::vector<std::string> args = mode;
                const bool colours = mode[0] == "--colour-layers";
                // CIF layers have names, while GDSII and OASIS layers have numbers. The
                // replacement keeps the structure of the list: blue and black still share a layer,
                // and white still has none.
                if (colours && extension != "cif")
                    args.back() = "#DC141E=7/0,#0A28D2=2/3,#FFFFFF=none,#000000=2/3";
                if (!geometry.empty()) args.push_back(geometry);
                args.push_back("--quiet");
                const std::string picture = colours ? logo_ : ramp_;
                const std::string streamed = dir_ / ("streamed." + extension);
                const std::string whole = dir_ / ("whole." + extension);
                const std::string preview = dir_ / "preview.bmp";
                // The two commands differ only in --preview and the output name. Equal bytes
                // therefore also mean that the name of the output does not find its way into the
                // file.
                std::vector<std::string> a = args, b = args;
                a.insert(a.end(), {picture, streamed});
                b.insert(b.end(), {"--preview", preview, picture, whole});
                const RunResult one = Convert(a), two = Convert(b);
                ASSERT_EQ(one.status, 0) << one.err;
                ASSERT_EQ(two.status, 0) << two.err;
                const std::string bytes = test::ReadFile(streamed);
                // Two empty files would compare equal, so the streamed one must have content
                // before the comparison means anything.
                EXPECT_FALSE(bytes.empty());
                EXPECT_EQ(bytes, test::ReadFile(whole))
                    << testing::PrintToString(args) << " " << extension;
            }
        }
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

// N even levels given as their edges ceil(256 k / N) write the very bytes of
// --levels N, in every format and geometry, smooth outlines too.
TEST_F(ConvertModesTest, EvenEdgesWriteWhatLevelsWrite) {
    // Fixes the time for both runs of each pair, as the dates in a GDSII file would otherwise tell
    // them apart.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // Three levels show the rounding up: 256 / 3 = 85.3 gives 86 and 512 / 3 = 170.7 gives 171.
    // This matches the band v * 3 / 256 in whole numbers, where 85 gives 255 / 256 = 0 and 86
    // gives 258 / 256 = 1.
    const std::vector<std::pair<std::string, std::string>> levels = {
        {"8", "32,64,96,128,160,192,224"}, {"3", "86,171"}, {"2", "128"}};
    for (const auto& [n, edges] : levels)
        for (const std::string extension : {"cif", "gds", "oas"})
            for (const std::vector<std::string>& extra :
                 std::vector<std::vector<std::string>>{{},
                                                       {"--cumulative", "--invert"},
                                                       {"--polygons"},
                                                       {"--outlines"},
                                                       {"--rectangles"},
                                                       {"--smooth", "0.5"},
                                                       {"--smooth", "1", "--cumulative"}}) {
                const std::string a = dir_ / ("levels." + extension);
                const std::string b = dir_ / ("edges." + extension);
                std::vector<std::string> one = {"--quiet", "--levels", n};
                std::vector<std::string> two = {"--quiet", "--levels-at", edges};
                // Both commands get the same extra options, so only the way the levels are given
                // can make a difference.
                for (auto* args : {&one, &two})
                    args->insert(args->end(), extra.begin(), extra.end());
                one.insert(one.end(), {ramp_, a});
                two.insert(two.end(), {ramp_, b});
                const RunResult first = Convert(one), second = Convert(two);
                ASSERT_EQ(first.status, 0) << first.err;
                ASSERT_EQ(second.status, 0) << second.err;
                EXPECT_EQ(test::ReadFile(a), test::ReadFile(b))
                    << edges << " " << extension << " " << testing::PrintToString(extra);
            }
    unsetenv("SOURCE_DATE_EPOCH");
}

// The dose table: a header, then per band its layer and datatype, the dose
// (the curve's at the band's mean brightness, or as given) and the band's
// brightness, that of the picture also when inverted.
TEST_F(ConvertModesTest, DoseTableBesideTheLayout) {
    const std::string curve = dir_ / "curve.txt";
    // A straight line from 0 at brightness 0 to 1 at 255, so the dose of a band is its mean
    // brightness divided by 255.
    test::WriteFile(curve, "0 0\n255 1\n");
    const std::string table = dir_ / "doses.tsv";
    const std::string header = "layer\tdatatype\tdose\tlowest\thighest\n";
    // The datatype is the dose times 1000, rounded: 0.805882 gives 806. The second case tests the
    // rounding at its edge: 0.0004 gives 0.4 and so 0, while 0.0005 gives 0.5 and so 1. The dose
    // column keeps the value as given. Four levels have three rows, since the band from 192 to 255
    // is not written.
    const struct {
        std::vector<std::string> args;
        std::string rows;
    } cases[] = {
        // Bands of 255 - v: 0..99 is v 156..255 (mean 205.5, dose 205.5 / 255),
        // 100..199 is v 56..155 (mean 105.5).
        {{"--levels-at", "100,200", "--invert", "--curve", curve, "--layer", "4"},
         "4\t806\t0.805882\t156\t255\n4\t414\t0.413725\t56\t155\n"},
        {{"--levels", "4", "--doses", "1.5,0.0004,0.0005"},
         "1\t1500\t1.5\t0\t63\n1\t0\t0.0004\t64\t127\n1\t1\t0.0005\t128\t191\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--quiet", "--dose-datatypes", "--dose-table", table};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {ramp_, std::string(dir_ / "doses.gds")});
        const RunResult run = Convert(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The same table file serves both cases, so this also requires a run to replace an earlier
        // table rather than add to it.
        EXPECT_EQ(test::ReadFile(table), header + c.rows) << testing::PrintToString(c.args);
    }
}

// Checks the command in two steps: its preview against the library's dithering of the same
// picture, then its layout against the library's export of that dithered raster. If only the
// second fails, the fault lies in the export or its settings, not in the dithering.
TEST_F(ConvertModesTest, DitheredFileIsTheExportOfTheDitheredPreview) {
    const std::string output = dir_ / "fs.cif";
    const std::string preview = dir_ / "fs.png";
    ASSERT_EQ(
        Convert({"--quiet", "--dither", "floyd-steinberg", "--preview", preview, ramp_, output})
            .status,
        0);
    // Only the kind is set. The command gives neither --threshold nor --invert, so the defaults of
    // MaskMode have to agree with those of the converter.
    MaskMode mode;
    mode.kind = MaskModeKind::FloydSteinberg;
    PreviewRaster expected;
    ModePreview(LoadPicture(ramp_), mode, expected);
    // The preview is decoded again, so the comparison is of pixels and does not depend on how the
    // PNG was compressed.
    const PreviewRaster written = LoadPicture(preview);
    EXPECT_EQ(test::ToString(written), test::ToString(expected));
    const std::string reference = dir_ / "reference.cif";
    ConversionSettings settings;
    // The command gives no --pixel-size, so this has to equal the converter's default or every
    // coordinate would differ.
    settings.PixelSizeUm = 10;
    ExportCif(expected, settings, reference, nullptr);
    EXPECT_EQ(test::ReadFile(output), test::ReadFile(reference));
}

// Eight levels of the ramp read back: exclusive layers cover every pixel but
// the brightest band exactly once, cumulative layers nest; the preview shows
// eight shades.
TEST_F(ConvertModesTest, GreyLevelsReadBackLayerByLayer) {
    const PreviewRaster picture = LoadPicture(ramp_);
    for (bool cumulative : {false, true}) {
        const std::string output = dir_ / "levels.cif";
        const std::string preview = dir_ / "levels.bmp";
        std::vector<std::string> args = {"--quiet",   "--levels", "8",   "--pixel-size", "1",
                                         "--preview", preview,    ramp_, output};
        if (cumulative) args.insert(args.begin(), "--cumulative");
        ASSERT_EQ(Convert(args).status, 0);
        // The edge of 100 goes with the --pixel-size of 1 above, and the 8 is the height of the
        // ramp; both have to change together with them.
        const Coverage coverage = ReadCifBoxes(test::ReadFile(output), 100, 8);
        // Eight bands but seven layers, as the brightest band is written on none.
        ASSERT_EQ(coverage.size(), 7u);
        std::set<uint32_t> shades;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                const uint32_t c = picture.Pixel(x, y);
                // The mean of the three channels, rounded down. Pixel (1, 0) is 8, 8, 7, whose sum
                // 23 gives 7. The order of the channels in the value does not matter to a sum.
                const int v = ((c & 255) + (c >> 8 & 255) + (c >> 16 & 255)) / 3;
                // Bands are 32 wide: 31 gives 248 / 256 = 0 and 32 gives 256 / 256 = 1.
                const int band = v * 8 / 256;
                for (int k = 1; k <= 7; ++k) {
                    // Builds the name from a single digit, which holds up to nine layers.
                    const std::string name = std::string(1, 'L') + char('0' + k);
                    const auto& layer = coverage.at(name);
                    const auto at = layer.find({x, y});
                    const int times = at == layer.end() ? 0 : at->second;
                    // A pixel of band 2 lies on L3 alone when the layers are exclusive, and on L3
                    // to L7 when they are cumulative. Band 7 satisfies neither condition for any
                    // k, so it must appear on no layer.
                    const bool expected = cumulative ? band < k : band == k - 1;
                    // The number of boxes over the pixel is compared, not just whether there is
                    // one, so overlapping boxes within a layer fail too.
                    EXPECT_EQ(times, expected ? 1 : 0)
                        << "pixel " << x << "," << y << " layer " << k << " band " << band;
                }
                shades.insert(LoadPicture(preview).Pixel(x, y));
            }
        EXPECT_EQ(shades.size(), 8u);
        // Black and white must be the ends of the scale. The 36 is the first step of eight evenly
        // spaced shades, 255 / 7 = 36.4 rounded.
        EXPECT_TRUE(shades.count(Rgb(0, 0, 0)) && shades.count(Rgb(255, 255, 255)) &&
                    shades.count(Rgb(36, 36, 36)));
    }
}

// The three-colour logo: each colour's pixels on its layer, the smooth edge
// split by the nearest colour, white on none; the preview in the listed
// colours.
TEST_F(ConvertModesTest, ColourLayersOfALogo) {
    const std::string output = dir_ / "logo.cif";
    const std::string preview = dir_ / "logo-preview.png";
    ASSERT_EQ(Convert({"--quiet", "--pixel-size", "1", "--colour-layers",
                       "#DC141E=RED,#0A28D2=BLUE,#FFFFFF=none,#141414=DARK", "--preview", preview,
                       logo_, output})
                  .status,
              0);
    const Coverage coverage = ReadCifBoxes(test::ReadFile(output), 100, 6);
    const std::string text = test::ReadFile(output);
    // The layers have to appear in the file in the order of the list on the command line.
    EXPECT_LT(text.find("L RED;"), text.find("L BLUE;"));
    EXPECT_LT(text.find("L BLUE;"), text.find("L DARK;"));
    const PreviewRaster shown = LoadPicture(preview);
    // The preview shows the colour from the list, not the pixel's own, so the mixed pixels of
    // columns 4 and 5 must come out as pure red or blue.
    const std::map<std::string, uint32_t> colourOf = {
        {"RED", Rgb(220, 20, 30)}, {"BLUE", Rgb(10, 40, 210)}, {"DARK", Rgb(20, 20, 20)}};
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            std::string expected = "none";
            if (x < 4) expected = "RED";
            // (200 - 40 y, 0, 160): squared distances 17700 and 20900 to red
            // in rows 0 and 1, 16200 to blue (27300 to red) from row 2 on.
            if (x >= 4 && x < 6) expected = y < 2 ? "RED" : "BLUE";
            if (x >= 6 && x < 9 && y > 1) expected = "BLUE";
            if (x == 10) expected = "DARK";
            // Adds up the boxes over this pixel on all layers. The name check in the loop catches
            // a box on the wrong layer, and the sum after it catches a pixel left out or covered
            // twice.
            int layers = 0;
            for (const auto& [name, pixels] : coverage) {
                const auto at = pixels.find({x, y});
                if (at == pixels.end()) continue;
                layers += at->second;
                EXPECT_EQ(name, expected) << x << "," << y;
            }
            EXPECT_EQ(layers, expected == "none" ? 0 : 1) << x << "," << y;
            // A pixel on no layer is expected in white because white is itself the listed colour
            // that has none.
            EXPECT_EQ(shown.Pixel(x, y),
                      expected == "none" ? Rgb(255, 255, 255) : colourOf.at(expected))
                << x << "," << y;
        }
}

}  // namespace
}  // namespace pixoran
