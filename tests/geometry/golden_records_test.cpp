// The records every mask geometry hands its writer, held to golden digests:
// boxes, polygons at node budgets 200, 1000, 8190 and 30000, outlines at
// vertex limits 4, 200 and 8190, and rectangles, on the generated mask
// families and the benchmarks' pictures, each mask given once as bytes and
// once as bits. A tracer rewritten for speed or memory must hand the writers
// the same records in the same order, which is what keeps every CIF, GDSII
// and OASIS file byte for byte as it was.
//
// PIXORAN_RECORD_GOLDEN=1 writes the digests of this build to the golden file
// instead of comparing (only after a change that means to alter geometry).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/mask_families.h"
#include "pixoran/core/cell_rows.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/writers/export_run.h"

namespace pixoran {
namespace {

using testing::Mask;

const std::string kGoldenFile = std::string(PIXORAN_TEST_DATA) + "/golden/geometry_records.txt";

// A mask's rows, top row first, as bytes or as bits.
class MaskRows final : public CellRowSource {
  public:
    MaskRows(const Mask& mask, CellForm form)
        : mask_(mask), form_(form), row_(CellRowBytes(form, mask.width) + 8, 0) {}
    int32_t Width() const override { return mask_.width; }
    int32_t Height() const override { return mask_.height; }
    CellRow NextRow() override {
        if (next_ >= mask_.height) throw std::out_of_range("no cell rows left");
        const int32_t y = mask_.height - 1 - next_++;
        std::fill(row_.begin(), row_.end(), 0);
        for (int32_t x = 0; x < mask_.width; ++x) {
            if (!mask_.At(x, y)) continue;
            if (form_ == CellForm::Bytes)
                row_[static_cast<size_t>(x)] = 1;
            else
                row_[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        return CellRow{form_, row_.data()};
    }

  private:
    const Mask& mask_;
    CellForm form_;
    std::vector<uint8_t> row_;
    int32_t next_ = 0;
};

// FNV-1a over every record: its kind, its point count and its coordinates.
class DigestSink final : public GeometrySink {
  public:
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        Add('B');
        for (int32_t v : {x0, y0, x1, y1}) Add(v);
        ++records;
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        Add('P');
        Add(count);
        for (int32_t i = 0; i < count; ++i) {
            Add(points[i].x);
            Add(points[i].y);
        }
        ++records;
    }
    uint64_t hash = 14695981039346656037ull;
    int64_t records = 0;

  private:
    void Add(int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        for (int k = 0; k < 4; ++k) {
            hash ^= (bits >> (8 * k)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
};

struct Geometry {
    const char* name;
    ExportGeometry geometry;
    int32_t budget;
};

constexpr Geometry kGeometries[] = {
    {"boxes", ExportGeometry::Boxes, 200},
    {"polygons200", ExportGeometry::Polygons, 200},
    {"polygons1000", ExportGeometry::Polygons, 1000},
    {"polygons8190", ExportGeometry::Polygons, 8190},
    {"polygons30000", ExportGeometry::Polygons, 30000},
    {"outlines4", ExportGeometry::Outlines, 4},
    {"outlines200", ExportGeometry::Outlines, 200},
    {"outlines8190", ExportGeometry::Outlines, 8190},
    {"rectangles", ExportGeometry::Rectangles, 200},
};

std::string Digest(const Mask& mask, const Geometry& geometry, CellForm form) {
    ConversionSettings settings;
    settings.MaxPolygonNodes = geometry.budget;
    MaskRows rows(mask, form);
    DigestSink sink;
    WriteCellGeometry(rows, settings, geometry.geometry, sink, {});
    char text[48];
    std::snprintf(text, sizeof text, "%lld %016llx", static_cast<long long>(sink.records),
                  static_cast<unsigned long long>(sink.hash));
    return text;
}

// name + " " + geometry -> "records hash", for every mask of the suite.
using Digests = std::map<std::string, std::string>;

struct Picture {
    std::string name;
    Mask mask;
};

std::vector<Picture> Pictures() {
    std::vector<Picture> pictures;
    for (const auto& family : testing::MaskFamilies()) {
        testing::Random random(static_cast<uint32_t>(family.name[0] * 131 + family.name[1]));
        for (int32_t i = 0; i < 80; ++i)
            pictures.push_back(
                {std::string(family.name) + "/" + std::to_string(i), family.make(random, 260)});
    }
    // The larger pictures only where the build is optimised: the sanitizers'
    // build would take minutes over them and finds its faults on the small ones.
#ifdef NDEBUG
    const std::vector<int32_t> sides = {1000, 3000};
#else
    const std::vector<int32_t> sides = {1000};
#endif
    for (const int32_t side : sides)
        for (const char* kind : {"solid", "lineart", "text", "noise"})
            pictures.push_back({std::string("bench-") + kind + "/" + std::to_string(side),
                                testing::BenchPicture(kind, side)});
    return pictures;
}

Digests ReadGolden() {
    Digests digests;
    std::ifstream in(kGoldenFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, geometry, records, hash;
        fields >> name >> geometry >> records >> hash;
        digests[name + " " + geometry] = records + " " + hash;
    }
    return digests;
}

TEST(GoldenRecords, EveryGeometryHandsTheWriterTheRecordedRecords) {
    const bool record = std::getenv("PIXORAN_RECORD_GOLDEN") != nullptr;
    const Digests golden = record ? Digests{} : ReadGolden();
    if (!record) {
        ASSERT_FALSE(golden.empty()) << "no golden records in " << kGoldenFile;
    }
    std::ostringstream out;
    out << "# picture geometry records fnv1a-64 (tests/geometry/golden_records_test.cpp)\n";
    int32_t i = 0;
    for (const Picture& picture : Pictures()) {
        for (const Geometry& geometry : kGeometries) {
            // Bytes and bits give the same records; which form a mask is given
            // in alternates, so both paths are held to the file.
            const CellForm form = (i++ % 2 == 0) ? CellForm::Bytes : CellForm::Bits;
            const std::string key = picture.name + " " + geometry.name;
            const std::string digest = Digest(picture.mask, geometry, form);
            out << key << " " << digest << "\n";
            if (record) continue;
            const auto found = golden.find(key);
            ASSERT_NE(found, golden.end()) << key << " is not in " << kGoldenFile;
            EXPECT_EQ(digest, found->second)
                << key << "\n"
                << (picture.mask.cells.size() <= 4096 ? picture.mask.ToString() : "");
            if (HasFailure()) return;
        }
    }
    if (record) {
        std::ofstream file(kGoldenFile);
        file << out.str();
        ASSERT_TRUE(file.good()) << "cannot write " << kGoldenFile;
    }
}

}  // namespace
}  // namespace pixoran
