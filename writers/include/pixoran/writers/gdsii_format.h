// The GDSII stream writer (release 6): one library with one cell (and with
// halftone dots by reference a cell per dot), one BOUNDARY per box or polygon.
//
// File: HEADER 600, BGNLIB with the plan's date (modification and access),
// LIBNAME "LIB", UNITS (1 nm database unit, 1 µm user unit), BGNSTR with the
// same date, STRNAME (the plan's cell name), the elements, ENDSTR, ENDLIB.
// Element: BOUNDARY, LAYER, DATATYPE, XY with the points in the order given
// and the first point repeated at the end, ENDEL; points repeated or run
// straight through (the tracer's seam point on a side) are left out, as
// OASIS leaves them out. A box is written as its
// four corners counter-clockwise from the lower left. Records are
// big-endian and even in length. GDSII has no holes: the tracer's polygons
// reach theirs through zero-width slits, the keyhole form readers expect.
//
// Halftone dots by reference: each dot's cell is a structure of its own
// (named as DotCellNames names it: the top cell's name and the dot's size)
// holding one BOUNDARY, written after the top cell; a single placement is
// an SREF, a run an AREF of one row (its third point one step above the
// origin, for a row pitch that is not zero), split every 32767 columns. The
// placements are held (20 bytes each, a run one, up to 1 Mi of them) and
// then written, each dot's by reference where its structure is written or
// where its structure and references take fewer bytes than its held copies
// flat, else as boundaries: so no dot costs more than flat, and the file is
// never larger than the flat one.
//
// A boundary holds at most 8190 distinct points (MaxPolygonPoints); a longer
// polygon throws EExportError rather than being written as a record readers
// misread. The export keeps the tracer's budget within that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixoran/core/output_file.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

class DotCellNames;

class GdsWriter final : public LayoutWriter {
  public:
    explicit GdsWriter(OutputSink& sink);
    ~GdsWriter() override;
    GdsWriter(const GdsWriter&) = delete;
    GdsWriter& operator=(const GdsWriter&) = delete;

    // HEADER through STRNAME; takes the plan's edges, origin and layers.
    void WriteHeader(const LayoutPlan& plan);
    void SelectLayer(int32_t index) override;
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void WritePolygon(const GridPoint* points, int32_t count) override;
    // A BOUNDARY of points in database units from the grid's origin.
    void WriteFinePolygon(const FinePoint* points, int32_t count) override;
    void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) override;
    int32_t DefineFineCell(const FinePoint* points, int32_t count) override;
    void PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step) override;
    // ENDSTR, the dots' cells and ENDLIB; hands every byte to the sink.
    void Finish() override;

  private:
    void Ensure(size_t size) {
        if (static_cast<size_t>(end_ - next_) < size) Drain();
    }
    void Drain();
    // The BOUNDARY element of a box at p; returns its end.
    uint8_t* PutBoundary(uint8_t* p, int32_t left, int32_t bottom, int32_t right, int32_t top);

    OutputSink& sink_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint8_t* next_;
    uint8_t* end_;
    int64_t edgeX_ = 1;
    int64_t edgeY_ = 1;
    int64_t originX_ = 0;
    int64_t originY_ = 0;
    std::vector<LayoutLayer> layers_;
    // BOUNDARY, LAYER, DATATYPE of the selected layer: the bytes that open
    // every element, copied rather than built each time.
    uint8_t elementHead_[16];
    // The corners of the polygon in hand.
    std::vector<GridPoint> corners_;
    // By reference: each dot's cell with the bytes its placements take flat
    // and as references, the placements held, and the structures written.
    struct DotCell {
        std::string name;
        std::vector<FinePoint> points;
        uint8_t head[16];  // BOUNDARY, LAYER, DATATYPE of its layer
        int64_t flatBytes = 0;
        int64_t referenceBytes = 0;
        bool written = false;
    };
    struct Placement {
        int32_t cell, n, x, y, step;  // x and y in database units
    };
    void WriteDotStructure(DotCell& dot);
    void WritePlacements();
    LayoutDate date_{};
    std::unique_ptr<DotCellNames> names_;
    std::vector<DotCell> dotCells_;
    std::vector<Placement> placements_;
    std::vector<uint8_t> cells_;
};

}  // namespace pixoran
