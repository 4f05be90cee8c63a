// The CIF records of an export, written through one small buffered writer.
//
// Geometry is given in grid coordinates: integers, x to the right, y upwards,
// (0, 0) at the lower-left corner of the picture and (W, H) at its upper-right.
// The writer multiplies them by the pixel edge E in CIF units (1 CIF unit =
// 0.01 micrometre; E = PixelSizeUm × 100 for the window's pixel sizes, or
// edgeX and edgeY of a LayoutPlan) and adds the plan's origin. Numbers are
// written as plain decimal; every line ends in CR LF; a layer command such as
// "L L1;" has no line break of its own, so the first record (or the end
// command) follows it on the same line.
//
// A box is written as "B length width centre;" when its centre falls on a
// whole CIF unit, which every even edge guarantees; a box of an odd number of
// odd-edged pixels has its centre on a half unit and is written as the
// polygon of its four corners instead, so the geometry stays exact.
//
// The caller keeps every number within 32 bits (PlanLayout refuses larger
// pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixoran/core/output_file.h"
#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

class CifWriter final : public LayoutWriter {
  public:
    // Writes to `sink`, which must outlive the writer. Bytes reach the sink in
    // large blocks; Flush() (or WriteEnd()) hands over the rest.
    explicit CifWriter(OutputSink& sink);
    CifWriter(const CifWriter&) = delete;
    CifWriter& operator=(const CifWriter&) = delete;

    // The three comment lines and "L L1;"; sets E = pixelSizeUm × 100.
    void WriteHeader(int32_t pixelSizeUm);
    // The three comment lines for the plan's pixel size (in micrometres, as
    // "0.1" for 100 nm); takes its edges, origin and layer table. The layer
    // command follows with SelectLayer.
    void WriteHeader(const LayoutPlan& plan);
    // "L <name>;" of layer `index` of the plan's table.
    void SelectLayer(int32_t index) override;
    // "B length width centreX centreY;" for the rectangle with opposite
    // corners (x0, y0) and (x1, y1), in either order.
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    // "P x y x y ...;" for points[0 .. count-1] in list order; a line break
    // comes before the fifth point and before every fifth point after it.
    void WritePolygon(const GridPoint* points, int32_t count) override;
    // "P x y x y ...;" as WritePolygon, for points in CIF units from the
    // grid's origin (smooth outlines).
    void WriteFinePolygon(const FinePoint* points, int32_t count) override;
    // "B width height cx cy;" in CIF units, or the corners as WriteFinePolygon
    // when the centre falls on half a unit.
    void WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) override;
    // The runs' boxes, equal to WriteBox of each, with the row's numbers
    // computed once.
    void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) override;
    // "E" and the line end; hands every byte to the sink.
    void WriteEnd();
    void Finish() override { WriteEnd(); }
    void Flush();

    // The pixel edge along x in CIF units.
    int32_t PixelEdge() const { return static_cast<int32_t>(edgeX_); }

    // Box mode's row runs: the box of raster columns s (first) to e (one past
    // the last) in the row whose box centre lies at `centreY` CIF units. Equal
    // to WriteBox of that rectangle, with the row's numbers computed once.
    // Only for even edges (whole-unit centres).
    void BeginRow(int32_t centreY);
    void WriteRowRun(int32_t s, int32_t e);

  private:
    void Ensure(size_t size) {
        if (static_cast<size_t>(end_ - next_) < size) Drain();
    }
    void Drain();
    void Put(const char* text, size_t size);
    void PutNumber(int64_t value);
    void PutComments(const std::string& pixelX, const std::string& pixelY);
    void SetEdges(int64_t edgeX, int64_t edgeY);
    void PutCornerPolygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    // "P", the points five to a line, ";": putPoint(i) writes point i.
    template <typename PutPoint>
    void PutPolygon(int32_t count, PutPoint putPoint);

    OutputSink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
    int64_t edgeX_ = 0;
    int64_t edgeY_ = 0;
    int64_t halfEdgeX_ = 0;
    int64_t originX_ = 0;
    int64_t originY_ = 0;
    bool evenEdges_ = true;  // every box centre falls on a whole unit
    std::vector<LayoutLayer> layers_;
    // " <edgeY> " (made with the edges) and " <centreY>;\r\n" of the current
    // row (made by BeginRow), copied rather than formatted for every run.
    char edgeText_[24];
    size_t edgeTextSize_ = 0;
    char rowTail_[24];
    size_t rowTailSize_ = 0;
    // WriteBox's " <height> " and " <centreY>;\r\n" for boxY0_, boxY1_
    // (when boxYKnown_), copied while boxes share them; the edges and the
    // origin they depend on make them unknown again.
    bool boxYKnown_ = false;
    int32_t boxY0_ = 0;
    int32_t boxY1_ = 0;
    char boxMiddle_[24] = {};
    size_t boxMiddleSize_ = 0;
    char boxTail_[32] = {};
    size_t boxTailSize_ = 0;

    // " <coordinate × edge + origin>" of the coordinates met last, by
    // coordinate modulo the number of slots: a polygon's points repeat the few
    // columns and rows it spans, whose text is then copied rather than
    // formatted again. Cleared with the edges and the origin.
    struct NumberCache {
        static constexpr size_t kSlots = 64;
        static constexpr size_t kRoom = 24;           // a space, a sign and 19 digits, copied whole
        static constexpr int64_t kNoKey = INT64_MIN;  // no int32 coordinate
        int64_t key[kSlots] = {};
        uint8_t size[kSlots] = {};
        char text[kSlots][kRoom] = {};
        NumberCache() { Clear(); }
        void Clear();
        // Writes the text of `coordinate` at `out` (room for kRoom bytes);
        // returns its end.
        char* Put(char* out, int32_t coordinate, int64_t edge, int64_t origin);
    };
    NumberCache xNumbers_;
    NumberCache yNumbers_;
    NumberCache widths_;  // WriteBox's lengths, by width in cells
};

}  // namespace pixoran
