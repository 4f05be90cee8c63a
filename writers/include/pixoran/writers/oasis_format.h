// The OASIS writer (SEMI P39): one cell, geometry in compressed blocks.
//
// File: magic "%SEMI-OASIS\r\n"; START (version "1.0", 1000 database units
// per micrometre, table offsets in END); CELLNAME (the plan's cell name, the
// cell-name table) and CELL by reference number 0; XYRELATIVE, so that
// positions are written as steps from the previous element; the geometry;
// END with the table offsets, padded to 256 bytes, with a CRC32 of every byte
// before the signature.
//
// Geometry:
// - A box is a RECTANGLE (a square flagged as such, its height left out).
//   Boxes of one size that follow each other along a row share one record
//   with a repetition (regular: type 2; irregular: gridded type 5). In box
//   mode a row's runs that repeat unchanged in the rows below become column
//   (type 3) or matrix (type 1) repetitions; four or more runs of one width
//   at one step a row repetition; the other runs of up to 32 pixels join a
//   collection per width that spans rows and goes out as one record with a
//   list of displacements (gridded type 11) every 4096 copies.
// - A polygon is a POLYGON whose point list drops the points the outline runs
//   straight through (the tracer keeps one at its seam), so that a
//   rectilinear outline takes the compact Manhattan types 0 and 1; a polygon
//   that is a rectangle after that is written as one.
// - Modal variables: layer, datatype, width, height, position, point list and
//   repetition are left out whenever the previous element gave the same.
// - The records after CELL go through raw DEFLATE in blocks of up to 1 MiB,
//   split only between records; a block that deflate does not shrink is
//   written as it is. Small blocks get the chosen level, full ones a fast one
//   (level 1, or Huffman codes alone when a sample says repeats do not pay),
//   so that compression costs about as much as the records.
//
// Memory, whatever the number of shapes: the block and its compressed copy
// (1 MiB each), zlib's state, the width collections (32 × 4096 positions, as
// they fill), one row's runs and the point list of the largest polygon.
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
    // compressionLevel: zlib's 1..9 for blocks up to 64 kB (larger ones are
    // compressed fast, see EmitBlock), or 0 to write every block
    // uncompressed.
    explicit OasisWriter(OutputSink& sink, int compressionLevel = kDefaultCompression);
    ~OasisWriter() override;
    OasisWriter(const OasisWriter&) = delete;
    OasisWriter& operator=(const OasisWriter&) = delete;

    static constexpr int kDefaultCompression = 9;

    // Magic, START, CELLNAME, CELL; takes the plan's edges, origin and layers.
    void WriteHeader(const LayoutPlan& plan);
    void SelectLayer(int32_t index) override;
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void WritePolygon(const GridPoint* points, int32_t count) override;
    void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) override;
    // The geometry still held, the last block and END; hands every byte to
    // the sink.
    void Finish() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pixoran
