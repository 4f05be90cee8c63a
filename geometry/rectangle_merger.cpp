#include "pixoran/geometry/rectangle_merger.h"

namespace pixoran {

RectangleMerger::RectangleMerger(int32_t height, GeometrySink& sink)
    : sink_(sink), height_(height) {}

void RectangleMerger::Close(const Open& open) {
    sink_.WriteBox(open.first, height_ - row_, open.end, height_ - open.topRow);
}

void RectangleMerger::AddRun(int32_t first, int32_t end) {
    // Both lists run left to right and runs never overlap, so a rectangle that
    // starts left of this run can match no later run either.
    while (next_ < open_.size() && open_[next_].first < first) Close(open_[next_++]);
    if (next_ < open_.size() && open_[next_].first == first) {
        const Open& above = open_[next_++];
        if (above.end == end) {
            going_.push_back(above);
            return;
        }
        Close(above);
    }
    going_.push_back(Open{first, end, row_});
}

void RectangleMerger::EndRow() {
    while (next_ < open_.size()) Close(open_[next_++]);
    open_.swap(going_);
    going_.clear();
    next_ = 0;
    ++row_;
}

void RectangleMerger::Finish() {
    for (const Open& open : open_) Close(open);
    open_.clear();
}

}  // namespace pixoran
