// The CIF records of an export, written through one small buffered writer.
//
// Geometry is given in grid coordinates: integers, x to the right, y upwards,
// (0, 0) at the lower-left corner of the picture and (W, H) at its upper-right.
// The writer multiplies them by the pixel edge E = PixelSizeUm × 100 in CIF
// units (1 CIF unit = 0.01 micrometre); E is always even, so box centres are
// exact. Numbers are written as plain decimal; every line ends in CR LF; the
// layer command "L L1;" has no line break of its own, so the first record (or
// the end command) follows it on the same line.
//
// The caller keeps every number within 32 bits: the larger of W and H times E
// must not exceed 2147483647 (ExportCif refuses larger pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixoran/core/output_file.h"
#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

class CifWriter final : public GeometrySink {
  public:
    // Writes to `sink`, which must outlive the writer. Bytes reach the sink in
    // large blocks; Flush() (or WriteEnd()) hands over the rest.
    explicit CifWriter(OutputSink& sink);
    CifWriter(const CifWriter&) = delete;
    CifWriter& operator=(const CifWriter&) = delete;

    // The three comment lines and "L L1;"; sets E = pixelSizeUm × 100.
    void WriteHeader(int32_t pixelSizeUm);
    // "B length width centreX centreY;" for the rectangle with opposite
    // corners (x0, y0) and (x1, y1), in either order.
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    // "P x y x y ...;" for points[0 .. count-1] in list order; a line break
    // comes before the fifth point and before every fifth point after it.
    void WritePolygon(const GridPoint* points, int32_t count) override;
    // "E" and the line end; hands every byte to the sink.
    void WriteEnd();
    void Flush();

    int32_t PixelEdge() const { return edge_; }

    // Box mode's row runs: the box of raster columns s (first) to e (one past
    // the last) in the row whose box centre lies at `centreY` CIF units. Equal
    // to WriteBox of that rectangle, with the row's numbers computed once.
    void BeginRow(int32_t centreY);
    void WriteRowRun(int32_t s, int32_t e);

  private:
    void Ensure(size_t size) {
        if (static_cast<size_t>(end_ - next_) < size) Drain();
    }
    void Drain();
    void Put(const char* text, size_t size);
    void PutNumber(int64_t value);

    OutputSink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
    int32_t edge_ = 0;
    int32_t halfEdge_ = 0;
    // " <E> " (made by WriteHeader) and " <centreY>;\r\n" of the current row
    // (made by BeginRow), copied rather than formatted for every run.
    char edgeText_[24];
    size_t edgeTextSize_ = 0;
    char rowTail_[24];
    size_t rowTailSize_ = 0;
};

}  // namespace pixoran
