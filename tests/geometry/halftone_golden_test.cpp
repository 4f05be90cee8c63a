// The halftone dots' records held to golden digests, over a table of cell
// sizes, grids, dot shapes, units and rules on a picture of gradients and
// noise: a faster way of making the dots must hand the writers the same boxes
// and polygons in the same order, which keeps every file byte for byte.
//
// By reference, the same dots expanded from their cells and placements are
// the flat ones.
//
// PIXORAN_RECORD_GOLDEN=1 writes the digests of this build to the golden file
// instead of comparing (only after a change that means to alter the dots).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pixoran/geometry/halftone_dots.h"

namespace pixoran {
namespace {

// One line per case, its name, record count and hash parted by blanks. Lines that are empty or
// start with # are skipped on reading.
const std::string kGoldenFile = std::string(PIXORAN_TEST_DATA) + "/golden/halftone_dots.txt";

// FNV-1a over every record: its kind, its point count and its coordinates.
class DigestSink final : public GeometrySink {
  public:
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE() << "a grid box"; }
    void WritePolygon(const GridPoint*, int32_t) override { ADD_FAILURE() << "a grid polygon"; }
    // The kind and the count go in ahead of the points, so the digest also changes when the same
    // run of coordinates is split into polygons differently.
    void WriteFinePolygon(const FinePoint* points, int32_t count) override {
        Add('P');
        Add(count);
        for (int32_t i = 0; i < count; ++i) {
            Add(points[i].x);
            Add(points[i].y);
        }
        ++records;
    }
    // A rectangle sent as a box adds 'B' and four values, while the same rectangle sent as a
    // polygon adds 'P', 4 and eight values. Switching between the two forms therefore changes the
    // digest even though the shape is the same.
    void WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) override {
        Add('B');
        for (int64_t v : {x0, y0, x1, y1}) Add(v);
        ++records;
    }
    uint64_t hash = 14695981039346656037ull;
    int64_t records = 0;

  private:
    // Feeds all eight bytes, lowest first, by shifting rather than reading memory, so the byte
    // order of the machine does not matter. The cast makes negative coordinates well defined: -1
    // gives eight bytes of 0xFF, and 'P' gives 0x50 and seven zeros. FNV-1a needs the xor before
    // the multiply; swapping them would change every digest.
    void Add(int64_t value) {
        const auto bits = static_cast<uint64_t>(value);
        for (int k = 0; k < 8; ++k) {
            hash ^= (bits >> (8 * k)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
};

// The name is the key in the golden file and is read back with >>, so it must be unique and hold
// no blanks.
struct Case {
    const char* name;
    int32_t cell;
    DotShape dot;
    HalftoneGrid grid;
    int64_t unitsX, unitsY;
    int64_t minWidth, minSpace;
};

// A case with rules needs cells at least twice the larger rule, or HalftoneDots throws: 4 pixels
// of 250 units are 1000 units, well above the 300 that a space of 150 asks for.
constexpr Case kCases[] = {
    {"circle-c1-u20", 1, DotShape::Circle, HalftoneGrid::Square, 20, 20, 0, 0},
    {"circle-c4-u250", 4, DotShape::Circle, HalftoneGrid::Square, 250, 250, 0, 0},
    {"circle-c5-hex-u100", 5, DotShape::Circle, HalftoneGrid::Hex, 100, 100, 0, 0},
    {"circle-c3-u7x11", 3, DotShape::Circle, HalftoneGrid::Square, 7, 11, 0, 0},
    {"circle-c8-hex-u1000", 8, DotShape::Circle, HalftoneGrid::Hex, 1000, 1000, 0, 0},
    {"circle-c4-u250-rules", 4, DotShape::Circle, HalftoneGrid::Square, 250, 250, 120, 150},
    {"circle-c6-hex-u100-rules", 6, DotShape::Circle, HalftoneGrid::Hex, 100, 100, 90, 60},
    {"square-c4-u250", 4, DotShape::Square, HalftoneGrid::Square, 250, 250, 0, 0},
    {"square-c3-hex-u7x11", 3, DotShape::Square, HalftoneGrid::Hex, 7, 11, 0, 0},
    {"square-c4-u250-rules", 4, DotShape::Square, HalftoneGrid::Square, 250, 250, 120, 150},
};

// Gradients, waves and noise: every share of a cell from empty to full.
std::vector<uint8_t> Picture(int32_t width, int32_t height) {
    std::vector<uint8_t> values(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t random = 12345;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The fixed seed and the wrapping 32-bit arithmetic give the same sequence on each
            // run. It advances in the smooth upper half too, so the noise below depends on the
            // picture's size.
            random = random * 1664525u + 1013904223u;
            const double wave = 127.5 + 127.5 * std::sin(x * 0.05) * std::cos(y * 0.07);
            // The top byte, as the low bits of a generator modulo a power of two repeat quickly.
            // The result runs from -128 to 127.
            const double noise = static_cast<double>(random >> 24) - 128;
            const double mix = y < height / 2 ? wave : wave + noise * 0.4;
            // The noise can push a value out of range, for example 255 + 127 * 0.4 = 305.8, and
            // converting that to uint8_t without the clamp would be undefined.
            values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::clamp(mix, 0.0, 255.0));
        }
    return values;
}

// Neither side is a multiple of any cell size above one pixel in the table, so those cases also
// have cut cells at the right and bottom edges: with cells of 4, 203 leaves 3 and 157 leaves 1.
constexpr int32_t kWidth = 203, kHeight = 157;

HalftoneOptions OptionsOf(const Case& c) {
    HalftoneOptions options;
    options.cellPx = c.cell;
    options.dot = c.dot;
    options.grid = c.grid;
    options.unitsX = c.unitsX;
    options.unitsY = c.unitsY;
    options.minWidth = c.minWidth;
    options.minSpace = c.minSpace;
    return options;
}

void MakeDots(const HalftoneOptions& options, GeometrySink& sink) {
    // Built on the first call and shared by all later ones, so each case and both forms of output
    // see the same values.
    static const std::vector<uint8_t> picture = Picture(kWidth, kHeight);
    HalftoneDots dots(kWidth, kHeight, options, sink);
    for (int32_t y = 0; y < kHeight; ++y)
        dots.AddRow(picture.data() + static_cast<size_t>(y) * kWidth);
}

// The text must match what the test rebuilds from a golden line: count, one space, then the hash
// padded to 16 hex digits.
std::string Digest(const Case& c) {
    DigestSink sink;
    MakeDots(OptionsOf(c), sink);
    char text[48];
    std::snprintf(text, sizeof text, "%lld %016llx", static_cast<long long>(sink.records),
                  static_cast<unsigned long long>(sink.hash));
    return text;
}

TEST(HalftoneGolden, DotsHandTheWriterTheRecordedRecords) {
    // Only the variable's presence counts, so setting it to 0 records as well.
    const bool record = std::getenv("PIXORAN_RECORD_GOLDEN") != nullptr;
    std::map<std::string, std::string> golden;
    if (!record) {
        std::ifstream in(kGoldenFile);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string name, records, hash;
            fields >> name >> records >> hash;
            golden[name] = records + " " + hash;
        }
        // A file that cannot be opened yields no lines and ends up here too.
        ASSERT_FALSE(golden.empty()) << "no golden digests in " << kGoldenFile;
    }
    std::ostringstream out;
    out << "# case records fnv1a-64 (tests/geometry/halftone_golden_test.cpp)\n";
    for (const Case& c : kCases) {
        const std::string digest = Digest(c);
        out << c.name << " " << digest << "\n";
        if (record) continue;
        const auto found = golden.find(c.name);
        ASSERT_NE(found, golden.end()) << c.name << " is not in " << kGoldenFile;
        // A mismatch does not stop the loop, so one run reports every case that changed.
        EXPECT_EQ(digest, found->second) << c.name;
    }
    if (record) {
        std::ofstream file(kGoldenFile);
        file << out.str();
        ASSERT_TRUE(file.good()) << "cannot write " << kGoldenFile;
    }
}

// Every record as its points, boxes as their corners from the lower left;
// by reference each placement expanded from its cell's points.
class ShapeSink final : public GeometrySink {
  public:
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE() << "a grid box"; }
    void WritePolygon(const GridPoint*, int32_t) override { ADD_FAILURE() << "a grid polygon"; }
    void WriteFinePolygon(const FinePoint* points, int32_t count) override {
        shapes.emplace_back(points, points + count);
    }
    // The index returned is the one PlaceFineCell later looks up; cells are only appended, so it
    // stays valid.
    int32_t DefineFineCell(const FinePoint* points, int32_t count) override {
        cells.emplace_back(points, points + count);
        return static_cast<int32_t>(cells.size()) - 1;
    }
    void PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step) override {
        // A failed assertion returns from this method at once, before the index is used.
        ASSERT_GE(cell, 0);
        ASSERT_LT(static_cast<size_t>(cell), cells.size());
        ASSERT_GE(n, 1);
        ++placements;
        for (int32_t i = 0; i < n; ++i) {
            std::vector<FinePoint> shape = cells[static_cast<size_t>(cell)];
            // Copies differ only in x: with x = 100, step = 250 and n = 3 they are shifted by 100,
            // 350 and 600.
            for (FinePoint& p : shape) p = {p.x + x + i * step, p.y + y};
            shapes.push_back(std::move(shape));
        }
    }
    std::vector<std::vector<FinePoint>> shapes;
    std::vector<std::vector<FinePoint>> cells;
    int32_t placements = 0;
};

TEST(HalftoneGolden, DotsByReferenceExpandToTheFlatDots) {
    const auto less = [](const std::vector<FinePoint>& a, const std::vector<FinePoint>& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const FinePoint& p, const FinePoint& q) {
                                                return p.x != q.x ? p.x < q.x : p.y < q.y;
                                            });
    };
    for (const Case& c : kCases) {
        HalftoneOptions options = OptionsOf(c);
        ShapeSink flat;
        MakeDots(options, flat);
        options.byReference = true;
        ShapeSink byReference;
        MakeDots(options, byReference);
        // Placements may come in another order than the flat dots, so both lists are sorted.
        // Repeated shapes still have to occur equally often, and each shape's points must start at
        // the same corner.
        std::sort(flat.shapes.begin(), flat.shapes.end(), less);
        std::sort(byReference.shapes.begin(), byReference.shapes.end(), less);
        EXPECT_TRUE(flat.shapes == byReference.shapes) << c.name;
        // Each distinct dot is one cell, and runs share placements.
        std::vector<std::vector<FinePoint>> cells = byReference.cells;
        // Sorting puts equal cells side by side, which adjacent_find needs to see a duplicate.
        std::sort(cells.begin(), cells.end(), less);
        EXPECT_EQ(std::adjacent_find(cells.begin(), cells.end()), cells.end()) << c.name;
        // One placement of n copies adds n shapes, so the counts would be equal if every dot were
        // placed singly.
        EXPECT_LT(static_cast<size_t>(byReference.placements), byReference.shapes.size()) << c.name;
    }
}

}  // namespace
}  // namespace pixoran
