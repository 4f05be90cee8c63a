// Merged outlines as another layout tool reads them: KLayout reads the
// converter's CIF files and compares the outlines with the exact pixels (the
// box-mode file), and with its own merge of those pixels written to GDSII.
// Skipped where KLayout is not installed (scripts/install-deps.sh installs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "pixoran/imaging/picture_writer.h"
#include "test_util.h"

namespace pixoran {
namespace {

bool HaveKlayout() { return std::system("command -v klayout > /dev/null 2>&1") == 0; }

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

struct Comparison {
    long long xor_ = -1, overlap = -1, ours = -1, klayout = -1;
};

// One KLayout run over (box-mode file, outlines file) pairs; the results by
// outlines file.
std::map<std::string, Comparison> Compare(
    const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& gds) {
    std::string list;
    for (const auto& [boxes, outlines] : pairs)
        list += (list.empty() ? "" : ",") + boxes + ":" + outlines;
    // KLayout ignores SIGTERM while it works: kill it 5 s after the limit.
    const std::string text =
        Run(std::string("timeout -k 5 300 klayout -b -r ") + PIXORAN_KLAYOUT_SCRIPT +
            " -rd pairs=" + list + " -rd gds=" + gds + " 2>&1");
    std::map<std::string, Comparison> results;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" xor=");
        if (at == std::string::npos) continue;
        Comparison c;
        if (std::sscanf(line.c_str() + at, " xor=%lld overlap=%lld ours=%lld klayout=%lld", &c.xor_,
                        &c.overlap, &c.ours, &c.klayout) == 4)
            results[line.substr(0, at)] = c;
    }
    if (results.size() != pairs.size()) ADD_FAILURE() << "KLayout said:\n" << text;
    return results;
}

// A black-and-white picture from a predicate over (x, y), y from the top.
template <typename Black>
PreviewRaster Picture(int32_t width, int32_t height, Black black) {
    PreviewRaster picture(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, black(x, y) ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
    return picture;
}

std::string MakeInput(const std::string& name, const std::string& folder) {
    if (name.find('/') != std::string::npos) return std::string(PIXORAN_TEST_DATA) + "/" + name;
    const std::string path = folder + "/" + name + ".bmp";
    std::mt19937 random(7);
    if (name == "rings") {
        WriteBitmapFile(Picture(90, 70,
                                [](int32_t x, int32_t y) {
                                    const int32_t d =
                                        std::min(std::min(x, 89 - x), std::min(y, 69 - y));
                                    return d % 4 == 0 || (x == 45 && d % 8 == 2);
                                }),
                        path);
    } else if (name == "noise") {
        std::vector<uint8_t> bits(150 * 100);
        for (uint8_t& b : bits) b = random() % 100 < 55;
        WriteBitmapFile(Picture(150, 100, [&](int32_t x, int32_t y) { return bits[y * 150 + x]; }),
                        path);
    } else if (name == "lineart") {
        // Straight strokes and circles 1 to 3 pixels wide, one per 40 000
        // pixels: groups far over the GDSII limit, so cut into pieces even at
        // 8190 vertices. With this seed, ending every part of a group on the
        // line where one part reaches the limit wrote more vertices than
        // KLayout's merge (110 090 against 110 072).
        constexpr int32_t kSide = 2000;
        std::mt19937 strokes(2);
        std::vector<uint8_t> black(kSide * kSide);
        auto fill = [&](int32_t x0, int32_t y0, int32_t width) {
            for (int32_t y = std::max(y0, 0); y < std::min(y0 + width, kSide); ++y)
                for (int32_t x = std::max(x0, 0); x < std::min(x0 + width, kSide); ++x)
                    black[y * kSide + x] = 1;
        };
        for (int32_t i = 0; i < kSide * kSide / 40000; ++i) {
            const int32_t width = 1 + static_cast<int32_t>(strokes() % 3);
            const double x0 = strokes() % kSide, y0 = strokes() % kSide;
            if (i % 3 == 0) {
                const double r = 10 + strokes() % 200;
                const auto steps = static_cast<int32_t>(8 * r);
                for (int32_t k = 0; k < steps; ++k) {
                    const double a = 2 * M_PI * k / steps;
                    fill(static_cast<int32_t>(x0 + r * std::cos(a)),
                         static_cast<int32_t>(y0 + r * std::sin(a)), width);
                }
            } else {
                const double x1 = strokes() % kSide, y1 = strokes() % kSide;
                const auto steps = static_cast<int32_t>(std::hypot(x1 - x0, y1 - y0)) + 1;
                for (int32_t k = 0; k <= steps; ++k)
                    fill(static_cast<int32_t>(x0 + (x1 - x0) * k / steps),
                         static_cast<int32_t>(y0 + (y1 - y0) * k / steps), width);
            }
        }
        WriteBitmapFile(
            Picture(kSide, kSide, [&](int32_t x, int32_t y) { return black[y * kSide + x]; }),
            path);
    } else {  // letters: blocks with holes and notches
        WriteBitmapFile(Picture(120, 40,
                                [](int32_t x, int32_t y) {
                                    const int32_t cx = x % 20, cy = y % 20;
                                    const bool frame = cx >= 2 && cx < 17 && cy >= 3 && cy < 18;
                                    const bool hole = cx >= 5 && cx < 14 && cy >= 6 && cy < 10;
                                    const bool notch = cx >= 8 && cx < 11 && cy >= 13;
                                    return frame && !hole && !notch;
                                }),
                        path);
    }
    return path;
}

const std::vector<std::string> kPictures = {
    "rings",           "noise", "letters", "lineart", "bmp/shira_bird8.bmp", "png/basn2c16.png",
    "png/tbrn2c08.png"};

// Every picture is converted three times (boxes; outlines at the GDSII limit
// of 8190 vertices, as KLayout's own writer keeps below it; outlines at the
// default budget of 200, cut into pieces), then one KLayout run compares them.
class KlayoutOutlinesTest : public ::testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        if (!HaveKlayout()) return;
        dir_ = new test::TempDir;
        std::vector<std::pair<std::string, std::string>> pairs;
        int index = 0;
        for (const std::string& name : kPictures) {
            const std::string input = MakeInput(name, dir_->Path().string());
            const std::string stem = (*dir_ / std::to_string(index++)).string();
            const std::string convert = std::string(PIXORAN_CONVERT) + " -q ";
            if (std::system((convert + input + " " + stem + "-boxes.cif").c_str()) != 0 ||
                std::system(
                    (convert + "--outlines --max-nodes 8190 " + input + " " + stem + "-whole.cif")
                        .c_str()) != 0 ||
                std::system(
                    (convert + "--outlines " + input + " " + stem + "-pieces.cif").c_str()) != 0)
                continue;
            pairs.push_back({stem + "-boxes.cif", stem + "-whole.cif"});
            pairs.push_back({stem + "-boxes.cif", stem + "-pieces.cif"});
            stems_[name] = stem;
        }
        results_ = Compare(pairs, (*dir_ / "merged.gds").string());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
    }

    static test::TempDir* dir_;
    static std::map<std::string, std::string> stems_;
    static std::map<std::string, Comparison> results_;
};

test::TempDir* KlayoutOutlinesTest::dir_ = nullptr;
std::map<std::string, std::string> KlayoutOutlinesTest::stems_;
std::map<std::string, Comparison> KlayoutOutlinesTest::results_;

TEST_P(KlayoutOutlinesTest, OutlinesAreThePixelsWithNoMoreVerticesThanKlayoutsMerge) {
    ASSERT_TRUE(stems_.count(GetParam())) << "the converter failed";
    const Comparison whole = results_[stems_[GetParam()] + "-whole.cif"];
    EXPECT_EQ(whole.xor_, 0);
    EXPECT_EQ(whole.overlap, 0);
    EXPECT_GT(whole.ours, 0);
    EXPECT_LE(whole.ours, whole.klayout);
    // Cut at the default node budget: still exactly the pixels.
    const Comparison cut = results_[stems_[GetParam()] + "-pieces.cif"];
    EXPECT_EQ(cut.xor_, 0);
    EXPECT_EQ(cut.overlap, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, KlayoutOutlinesTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace pixoran
