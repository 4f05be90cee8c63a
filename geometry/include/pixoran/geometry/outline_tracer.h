// The outline tracer: every group of feature cells becomes one polygon that
// follows its boundary, holes included, and hands it to a geometry sink.
//
// Grid as in geometry_sink.h: points are pixel corners, x to the right, y
// upwards, (0, 0) the lower-left corner of the picture; cell (x, y) is the
// pixel whose lower-left corner is (x, y). A cell set in the mask (a BitMask,
// or byte x + y × width of a byte mask, nonzero) is a feature cell; mask row 0
// is the bottom row of the picture.
//
// Words used below:
// - group: a set of feature cells connected through shared pixel edges
//   (4-connected). Cells that touch only at a corner belong to different
//   groups; the background between them counts as connected (8-connected), so
//   a background region that reaches the outside through a corner is no hole.
// - first cell: of a set of cells, the one met first in raster order: the
//   topmost row, and in it the leftmost cell.
// - outline: the closed boundary of a group or of a hole in it, with a vertex
//   only where the boundary turns. A group's outer outline runs
//   counter-clockwise, a hole's clockwise (the group always on the left). Where
//   two cells of one group touch only at a corner the outline passes that
//   point twice, turning each time, and does not cross itself.
// - cut: the zero-width pair of edges that joins a hole to the outline above
//   or left of it. It starts at the top-left corner of the hole's first cell
//   and runs, through cells of the group that no piece written so far holds,
//   straight up the column line or straight left along the row line, to the
//   first outline it meets (the outer one, where a piece was divided off
//   included, or that of another hole). Continuing the hole's left side or
//   top edge, it costs that corner no second vertex. Where it meets the
//   outline at a vertex whose other edge continues the cut, it costs no
//   vertex at all; in the middle of an edge it costs two (the meeting point,
//   once on the way in and once on the way back). Each hole's cut is chosen
//   once, when the downward sweep (see piece) reaches the row of its first
//   cell, the holes of a group in the order of their first cells: the upward
//   cut is taken unless only the leftward one meets a vertex, or unless it
//   would touch the leftward cut of a hole of the group found before it (at
//   a point below its upper end, or at that end where it meets a vertex).
//   Every such leftward cut counts, also that of a hole which has since
//   opened into a piece's outline (see piece) and so has no cut in the
//   polygon written. The cuts of one polygon never cross or touch.
// - piece: a part of a group divided from the rest along horizontal grid
//   lines. A group whose polygon would exceed the vertex limit is divided as
//   a downward sweep passes its rows, a row at a time: each run of the row
//   joins the parts of the rows passed that have cells above it. Where the
//   polygon of parts so joined, with the row as its last and its holes cut
//   as chosen, would exceed the limit, those parts end on the line above the
//   row (divided from the cells below under their own runs only; the group's
//   other parts go on), and each run of the row under them starts a part of
//   its own (a row run alone always fits). A part that no run of the row
//   joins ends on that line too. Each part that ends becomes one piece. A
//   hole whose part ended above the hole's lowest row opens into the piece's
//   outer outline; only the holes the piece encloses are cut.
// - vertex limit: the largest number of vertices a written polygon may have;
//   the node budget, or less where the output format allows less.
#pragma once

#include <cstdint>

#include "pixoran/geometry/bit_mask.h"
#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/geometry/polygon_tracer.h"

namespace pixoran {

// The smallest vertex limit: a rectangle. Smaller limits are raised to it.
inline constexpr int32_t kMinOutlineVertices = 4;

// Writes one polygon per group of feature cells of `mask`, groups in the
// order of their first cells. A polygon is its group's outer outline, starting
// at the top-left corner of the group's first cell and going down its left
// side, with each hole spliced in by its cut where the walk reaches the cut's
// upper end; a polygon of four vertices (a rectangle) is written as a box.
// A point repeats only where a cut meets an outline in the middle of an edge
// or where an outline touches itself at a corner; no three consecutive points
// lie on one line; the first point is not repeated at the end.
//
// A group whose polygon would have more than maxVertices vertices is written
// as pieces (see above), each once the sweep has passed its lowest row.
// Of the pieces that end on one line, those whose parts were cut off there
// (the row below would have taken them over the limit) come first, in the
// order of their first cells, then those whose parts have no cells below
// that line, in the order of their first cells. Pieces never overlap and
// together cover exactly the group.
//
// rowDone is called after the scan for first cells has passed each mask row,
// top row (height - 1) first. Work on a group happens when its first cell is
// reached; its cells are then cleared, so the mask is all 0 afterwards.
//
// rowHasCells (may be null) tells which mask rows hold a feature cell:
// rowHasCells[y] is 0 only for a row that is all 0 at the start. Such rows
// are not scanned (they are read only beside the cells of a group), so a mask
// whose blank rows were never written (zeroed memory) takes no memory there.
// Every row is still reported to rowDone.
//
// Time: about the number of cells plus the length of the outlines (and a
// logarithm of the number of holes of one polygon). Memory beyond the mask:
// the runs of one row, at most two int32 per mask row, and for the group in
// hand its arm tops, its marks (the left ends of its rightward outline edges,
// the cells under its holes' leftward cuts and above its walls) and what its
// open parts hold: their outlines (at most maxVertices points of each
// outline that can be written whole) and, at most as much again, what written
// pieces left behind. Throws std::bad_alloc when these cannot be had.
void TraceOutlines(BitMask& mask, int32_t maxVertices, GeometrySink& sink, const RowDone& rowDone,
                   const uint8_t* rowHasCells = nullptr);

// TraceOutlines of a byte mask: the same records, through a bit mask made of
// it (rows with rowHasCells[y] == 0 are taken as all 0); the byte mask is
// left all 0.
void TraceOutlines(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                   GeometrySink& sink, const RowDone& rowDone);
void TraceOutlinesInRows(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                         GeometrySink& sink, const RowDone& rowDone, const uint8_t* rowHasCells);

}  // namespace pixoran
