// The names of the cells that hold halftone dots by reference. Private to
// the writers.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

// A dot's cell is named after the top cell and the dot's size in database
// units, "TOP_D40x40", with "_2", "_3", ... for the next dots of that size
// (the same size snapped at another offset): deterministic, distinct from
// each other and from the top cell, and within the 32 characters every
// reader takes (the top's name is cut where the rest needs the room).
class DotCellNames {
  public:
    explicit DotCellNames(std::string top) : top_(std::move(top)) { used_.insert(top_); }

    std::string Next(const FinePoint* points, int32_t count) {
        int64_t left = points[0].x, right = left, bottom = points[0].y, top = bottom;
        for (int32_t i = 1; i < count; ++i) {
            left = std::min(left, points[i].x);
            right = std::max(right, points[i].x);
            bottom = std::min(bottom, points[i].y);
            top = std::max(top, points[i].y);
        }
        const std::string size = "_D" + Text(right - left) + "x" + Text(top - bottom);
        // The next number of the size: many dots share a size.
        for (int64_t& k = counts_[size];;) {
            ++k;
            const std::string suffix = k == 1 ? size : size + "_" + Text(k);
            std::string name =
                top_.substr(0, kMaxLength - std::min(kMaxLength, suffix.size())) + suffix;
            if (used_.insert(name).second) return name;
        }
    }

  private:
    static constexpr size_t kMaxLength = 32;
    static std::string Text(int64_t value) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    }
    std::string top_;
    std::unordered_set<std::string> used_;
    std::unordered_map<std::string, int64_t> counts_;
};

}  // namespace pixoran
