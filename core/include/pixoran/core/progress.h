// Progress of a long run as positions 0..99 of a bar.
//
// A run is made of stages (the row pass and the tracing pass of a mask, the
// layers of a file), each counting its own rows. A ProgressRange is one
// stage's share of the bar: the stage reports rows done of its rows, and the
// range maps that into its share, however deeply the stages nest.
#pragma once

#include <cstdint>
#include <functional>

namespace pixoran {

// Receives the progress position, 0..99, each time the bar should be redrawn.
using ProgressStep = std::function<void(int32_t position)>;

// The update rule of a row loop: after each row the counter goes up by one,
// and when it exceeds height / 50 + 1 it starts again from 0 and an update is
// due. One counter runs on through both passes of a polygon export.
class ProgressCounter {
  public:
    explicit ProgressCounter(int32_t height) : limit_(height / 50 + 1) {}
    bool RowDone() {
        if (++counter_ <= limit_) return false;
        counter_ = 0;
        return true;
    }

  private:
    int32_t limit_;
    int32_t counter_ = 0;
};

class ProgressRange {
  public:
    // The whole bar, reported to `step` (which may be empty and must outlive
    // the range).
    explicit ProgressRange(const ProgressStep& step) : step_(&step) {}

    // The part of this range from from / of to to / of.
    ProgressRange Part(int64_t from, int64_t to, int64_t of) const {
        ProgressRange part = *this;
        part.low_ = low_ * of + (high_ - low_) * from;
        part.high_ = low_ * of + (high_ - low_) * to;
        part.scale_ = scale_ * of;
        return part;
    }

    // Reports `done` of `total`: the range's start plus that fraction of its
    // width, rounded down.
    void Report(int64_t done, int64_t total) const {
        if (!*step_ || total <= 0) return;
        (*step_)(static_cast<int32_t>((low_ * total + (high_ - low_) * done) / (scale_ * total)));
    }

  private:
    const ProgressStep* step_;
    // Positions low_ / scale_ .. high_ / scale_ of 0..100.
    int64_t low_ = 0;
    int64_t high_ = 100;
    int64_t scale_ = 1;
};

}  // namespace pixoran
