// The outline tracer on streamed rows: the records of TraceOutlines (see
// outline_tracer.h for the words and the rules), from the rows' runs, top row
// first, with no mask of the picture.
//
// Each group's outlines are put together from the run ends as the rows pass,
// and the group is written once its last row has passed, in the order of the
// first cells: a group is held back (its records in memory) until every group
// whose first cell comes before its own has been written. A group whose
// polygon goes over the vertex limit is written by the mask tracer, which
// cuts it into pieces: once it has more vertices than the limit, its cells so
// far are drawn from its outlines into a mask of the picture, and its runs
// go there from then on; one found over the limit only at its end (by what
// its holes' cuts add) is drawn into that mask whole then.
//
// Memory: a few int32 per column, the runs of two rows, the outlines of the
// open groups, the records held back, and for the groups over the limit the
// mask (only their rows are written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/geometry/polygon_tracer.h"

namespace pixoran {

class OutlineStream {
  public:
    // mask: width × height bytes, all 0, for the groups over the limit (null:
    // one is taken when needed); left all 0 again by Finish and by the
    // destructor.
    OutlineStream(int32_t width, int32_t height, int32_t maxVertices, GeometrySink& sink,
                  uint8_t* mask = nullptr);
    ~OutlineStream();
    OutlineStream(const OutlineStream&) = delete;
    OutlineStream& operator=(const OutlineStream&) = delete;

    // The runs of the next cell row down (the first call gives row
    // height - 1), left to right, each at least one cell apart from the next.
    void AddRow(const RowRun* runs, int32_t count);

    // After the last row: writes the groups still open. Rows not given are
    // taken as empty.
    void Finish();

    // While held, every record stays in memory; Release writes those whose
    // turn has come, and the stream writes as usual from then on. A stream
    // given up while held has written nothing.
    void Hold();
    void Release();

    // Whether a group has gone over the vertex limit so far.
    bool AnyGroupOver() const;

    // How many groups have begun in the rows given so far.
    int64_t GroupsBegun() const;

    // The memory the records held back take, and the part of it that waits
    // for a group still open (that Release would not write).
    size_t HeldBytes() const;
    size_t WaitingBytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The rows of `mask` (as TraceOutlines reads it, mask row 0 at the bottom)
// through an OutlineStream; the mask is only read. rowDone is called after
// each row, top row first.
void TraceOutlinesStreamed(const uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                           GeometrySink& sink, const RowDone& rowDone);

}  // namespace pixoran
