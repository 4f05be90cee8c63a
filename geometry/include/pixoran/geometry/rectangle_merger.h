// Merged rectangles: the row runs of a picture, each merged downwards with the
// identical runs of the rows below it, handed to a geometry sink as boxes.
//
// Rows arrive one at a time, top row first (raster order), each as its runs
// of feature pixels in increasing order; the merger keeps only the rectangles
// still open, at most one per run of the last row, so it works on streamed
// rows without the whole picture.
//
// Grid as in geometry_sink.h: raster row r (from the top) is cell row
// height - 1 - r, so a rectangle over raster rows t .. b - 1 and columns
// s .. e - 1 is the box (s, height - b) - (e, height - t).
//
// Words used below:
// - run: the columns [first, end) of one row, all feature pixels, with
//   background (or the picture's edge) on both sides.
// - identical runs: runs of two rows with the same first and the same end.
// A run that has no identical run in the row above starts a rectangle; an
// identical run in the next row makes it one row taller; any other row ends
// it. Each rectangle is thus the tallest one a run of its top row can give,
// taken greedily from the top, and there are never more rectangles than runs
// (fewer whenever identical runs are stacked).
//
// Order: a rectangle is written when the row below its last row arrives (the
// rectangles that row ends from left to right), those reaching the bottom row
// by Finish, left to right: in the order of their bottom edges, top first,
// then of their left edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

class RectangleMerger {
  public:
    // A picture of `height` rows whose rectangles go to `sink`, which must
    // outlive the merger.
    RectangleMerger(int32_t height, GeometrySink& sink);

    // The next run of the current row: first < end, after the previous run's
    // end. Columns are not checked against a width.
    void AddRun(int32_t first, int32_t end);
    // Ends the current row (also a row without runs); the next AddRun starts
    // the row below.
    void EndRow();
    // Writes the rectangles still open. Call once, after EndRow of the last row.
    void Finish();

  private:
    struct Open {
        int32_t first;
        int32_t end;
        int32_t topRow;  // raster row of the rectangle's top
    };
    void Close(const Open& open);

    GeometrySink& sink_;
    int32_t height_;
    int32_t row_ = 0;
    size_t next_ = 0;          // first rectangle of open_ not yet matched in this row
    std::vector<Open> open_;   // rectangles ending in the row above, left to right
    std::vector<Open> going_;  // rectangles reaching into this row, left to right
};

}  // namespace pixoran
