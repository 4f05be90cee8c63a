// The OASIS writer (SEMI P39): one cell (and with halftone dots by reference
// a cell per dot), geometry in compressed blocks.
//
// File: magic "%SEMI-OASIS\r\n"; START (version "1.0", 1000 database units
// per micrometre, table offsets in END); CELLNAME (the plan's cell name, the
// cell-name table) and CELL by reference number 0; XYRELATIVE, so that
// positions are written as steps from the previous element; the geometry;
// END with the table offsets, padded to 256 bytes, with a CRC32 of every byte
// before the signature.
//
// Geometry:
// - A box is a RECTANGLE (a square flagged as such, its height left out); a
//   polygon is a POLYGON whose point list drops the points the outline runs
//   straight through (the tracer keeps one at its seam), so that a
//   rectilinear outline takes the compact Manhattan types 0 and 1; a polygon
//   that is a rectangle after that is written as one.
// - Identical shapes are written once with a repetition. Rectangles of one
//   size and polygons of one point list are gathered over a window of the
//   output (512 Ki copies, 4 MiB of distinct point lists); each shape then
//   goes out with the smallest repetition found: a regular row (type 2),
//   column (3) or matrix (1) where the copies stand so; else a record with
//   an irregular row (gridded type 5) for each row whose spacings are
//   clearly cheaper that way, and a list of displacements (gridded type 11)
//   for the rest. Records within a window change order; the geometry stays.
// - Box mode: a row's runs that repeat unchanged in the rows below become
//   column (type 3) or matrix (type 1) repetitions, four or more runs of one
//   width at one step a row repetition; the other runs join the gathered
//   shapes.
// - Modal variables: layer, datatype, width, height, position, point list and
//   repetition are left out whenever the previous element gave the same.
// - The records after CELL go through raw DEFLATE (libdeflate) in blocks of
//   up to 1 MiB, split only between records; a block that deflate does not
//   shrink is written as it is. Full blocks are compressed on a thread of
//   their own while the next ones fill, and by the writing thread too where
//   it would wait, so that on two cores compression costs little time; the
//   bytes are the same as compressing in turn.
//
// Halftone dots by reference (a plan with cellsByReference): the top cell
// is CELL 0 with the placements and the filled cells' boxes; each dot's cell
// (named as DotCellNames names it) follows as CELL 1, 2, ... with its one
// POLYGON or RECTANGLE; the CELLNAME records come after the cells, the top's
// first, as the one table END points to. Placements (PLACEMENT by reference
// number, upright) are gathered like shapes, with repetitions found the same
// way.
//
// Halftone dots (a plan with fineCopies, or cellsByReference) are
// gathered the same way: boxes and polygons by shape, and placements by
// cell, their positions on the database grid, each list of displacements on
// the greatest common divisor of its steps; their window holds 2 Mi copies.
//
// Memory, whatever the number of shapes: the window (about 20 bytes a copy,
// the distinct point lists and their table: at most some 20 MiB, 50 MiB for halftone dots), up to
// six blocks with their compressed copies (1 MiB each), one row's runs and the point list of the
// largest polygon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixoran/core/output_file.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

class OasisWriter final : public LayoutWriter {
  public:
    // compressionLevel: libdeflate's 1..12 for every block, or 0 to write
    // them uncompressed. The default is the best size that keeps the export
    // within 1.5 x the time of CIF on two cores.
    explicit OasisWriter(OutputSink& sink, int compressionLevel = kDefaultCompression);
    ~OasisWriter() override;
    OasisWriter(const OasisWriter&) = delete;
    OasisWriter& operator=(const OasisWriter&) = delete;

    static constexpr int kDefaultCompression = 7;

    // Magic, START, CELLNAME, CELL; takes the plan's edges, origin and layers.
    void WriteHeader(const LayoutPlan& plan);
    void SelectLayer(int32_t index) override;
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void WritePolygon(const GridPoint* points, int32_t count) override;
    // A POLYGON of points in database units from the grid's origin, written
    // at once (smooth outlines rarely repeat).
    void WriteFinePolygon(const FinePoint* points, int32_t count) override;
    // A RECTANGLE record.
    void WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) override;
    void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) override;
    // By reference (a plan with cellsByReference; others throw
    // std::logic_error): a dot's cell, and its placements, gathered.
    int32_t DefineFineCell(const FinePoint* points, int32_t count) override;
    void PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step) override;
    // The geometry still held, the last block and END; hands every byte to
    // the sink.
    void Finish() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pixoran
