// Generated masks for the tracer tests: families of pictures that stress the
// tracers' rules (noise, nested rectangles, riddled blocks, rings, corner
// touches, combs, strokes) and the benchmark pictures at a small size.
//
// The numbers come from std::mt19937's raw output, which the standard fixes,
// reduced by a plain remainder, so a family makes the same masks with every
// standard library: golden records recorded on one machine hold on another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geometry/polygon_tracer_records.h"

namespace pixoran::testing {

using Random = std::mt19937;

// lo .. hi, both included.
inline int32_t Uniform(Random& random, int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
}

inline int32_t Side(Random& random, int32_t largest) {
    const int32_t pick = Uniform(random, 0, 9);
    if (pick < 5) return Uniform(random, 1, 24);
    if (pick < 9) return Uniform(random, 1, std::min(80, largest));
    return Uniform(random, 1, largest);
}

inline void FillRect(Mask& mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     uint8_t value = 1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, mask.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, mask.width); ++x) mask.At(x, y) = value;
}

inline Mask Noise(Random& random, int32_t largest) {
    Mask mask(Side(random, largest), Side(random, largest));
    const int32_t percent = Uniform(random, 1, 99);
    for (uint8_t& cell : mask.cells) cell = Uniform(random, 0, 99) < percent;
    return mask;
}

// Rectangles, some cleared again: holes, holes in holes, bays.
inline Mask Blocks(Random& random, int32_t largest) {
    Mask mask(Side(random, largest), Side(random, largest));
    const int32_t blocks = Uniform(random, 1, 12);
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t x = Uniform(random, -2, mask.width - 1);
        const int32_t y = Uniform(random, -2, mask.height - 1);
        const int32_t w = Uniform(random, 1, mask.width);
        const int32_t h = Uniform(random, 1, mask.height);
        FillRect(mask, x, y, x + w, y + h,
                 static_cast<uint8_t>(i == 0 || Uniform(random, 0, 2) != 0));
    }
    return mask;
}

// A solid block riddled with small holes of random shape: many holes per
// group, cuts meeting other holes' outlines.
inline Mask Riddled(Random& random, int32_t largest) {
    Mask mask = Mask::Full(Side(random, largest), Side(random, largest));
    const int32_t percent = Uniform(random, 2, 30);
    for (uint8_t& cell : mask.cells) cell = Uniform(random, 0, 99) >= percent;
    if (Uniform(random, 0, 1) == 0) {
        // A frame round it, so that no hole reaches the outside.
        FillRect(mask, 0, 0, mask.width, 1);
        FillRect(mask, 0, mask.height - 1, mask.width, mask.height);
        FillRect(mask, 0, 0, 1, mask.height);
        FillRect(mask, mask.width - 1, 0, mask.width, mask.height);
    }
    return mask;
}

// Nested frames: holes with islands in them, islands with holes.
inline Mask Rings(Random& random, int32_t largest) {
    const int32_t side = Side(random, largest);
    Mask mask(side + Uniform(random, 0, 3), side);
    const int32_t thick = Uniform(random, 1, 3);
    const int32_t gap = Uniform(random, 1, 3);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) {
            const int32_t depth = std::min({x, y, mask.width - 1 - x, mask.height - 1 - y});
            mask.At(x, y) = depth % (thick + gap) < thick;
        }
    if (Uniform(random, 0, 1) == 0 && mask.height > 2)
        FillRect(mask, 0, mask.height / 2, mask.width / 2, mask.height / 2 + 1, 0);
    return mask;
}

// Cells that touch only at corners.
inline Mask Checkerboard(Random& random, int32_t largest) {
    Mask mask(Side(random, largest), Side(random, largest));
    const int32_t square = Uniform(random, 1, 3);
    const int32_t shift = Uniform(random, 0, 1);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            mask.At(x, y) = (x / square + y / square + shift) % 2;
    return mask;
}

// Long teeth on a spine: groups with many arms and bays.
inline Mask Comb(Random& random, int32_t largest) {
    Mask mask(Side(random, largest), Side(random, largest));
    const int32_t tooth = Uniform(random, 1, 3);
    const int32_t gap = Uniform(random, 1, 3);
    const int32_t kind = Uniform(random, 0, 2);
    if (kind == 0) {
        FillRect(mask, 0, 0, mask.width, 1);
        for (int32_t x = 0; x < mask.width; x += tooth + gap)
            FillRect(mask, x, 0, x + tooth, mask.height);
    } else if (kind == 1) {
        FillRect(mask, 0, mask.height - 1, mask.width, mask.height);
        for (int32_t x = gap; x < mask.width; x += tooth + gap)
            FillRect(mask, x, 0, x + tooth, mask.height);
    } else {
        FillRect(mask, mask.width - 1, 0, mask.width, mask.height);
        for (int32_t y = 0; y < mask.height; y += tooth + gap)
            FillRect(mask, 0, y, mask.width, y + tooth);
    }
    return mask;
}

// Strokes one to three cells wide, straight and diagonal, as in line art.
inline Mask Strokes(Random& random, int32_t largest) {
    Mask mask(Side(random, largest), Side(random, largest));
    const int32_t strokes = Uniform(random, 1, 20);
    for (int32_t i = 0; i < strokes; ++i) {
        const int32_t width = Uniform(random, 1, 3);
        const int32_t x0 = Uniform(random, 0, mask.width - 1);
        const int32_t y0 = Uniform(random, 0, mask.height - 1);
        const int32_t x1 = Uniform(random, 0, mask.width - 1);
        const int32_t y1 = Uniform(random, 0, mask.height - 1);
        const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
        for (int32_t k = 0; k <= steps; ++k) {
            const int32_t x = x0 + (x1 - x0) * k / steps;
            const int32_t y = y0 + (y1 - y0) * k / steps;
            FillRect(mask, x, y, x + width, y + width);
        }
    }
    return mask;
}

using Family = Mask (*)(Random&, int32_t largest);

struct FamilyCase {
    const char* name;
    Family make;
};

inline const std::vector<FamilyCase>& MaskFamilies() {
    static const std::vector<FamilyCase> families = {{"Noise", Noise},
                                                     {"Blocks", Blocks},
                                                     {"Riddled", Riddled},
                                                     {"Rings", Rings},
                                                     {"Checkerboard", Checkerboard},
                                                     {"Comb", Comb},
                                                     {"Strokes", Strokes}};
    return families;
}

// The benchmarks' pictures, square: "solid" (one block), "lineart" (strokes
// 1 to 3 cells wide, straight and round), "text" (lines of seven-segment
// glyphs, strokes 2 to 8 cells) and "noise" (each cell set at 50 %). Row 0 of
// the mask is the bottom row, so the picture's top row is mask row side - 1.
inline Mask BenchPicture(const std::string& kind, int32_t side) {
    Mask mask(side, side);
    // Raster rows, from the top.
    const auto rect = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        FillRect(mask, x0, side - std::min(y1, side), x1, side - std::max(y0, 0));
    };
    if (kind == "solid") {
        rect(side / 10, side / 10, side - side / 10, side - side / 10);
    } else if (kind == "noise") {
        std::mt19937 random(1);
        for (int32_t r = 0; r < side; ++r)
            for (int32_t x = 0; x < side; ++x) mask.At(x, side - 1 - r) = random() & 1;
    } else if (kind == "lineart") {
        std::mt19937 random(4);
        const int64_t strokes = int64_t{side} * side / 40000;
        for (int64_t i = 0; i < strokes; ++i) {
            const int32_t width = 1 + static_cast<int32_t>(random() % 3);
            const double x0 = random() % side, y0 = random() % side;
            if (i % 3 == 0) {
                const double r = 10 + random() % 200;
                const int32_t steps = static_cast<int32_t>(8 * r);
                for (int32_t k = 0; k < steps; ++k) {
                    const double a = 2 * M_PI * k / steps;
                    const auto x = static_cast<int32_t>(x0 + r * std::cos(a));
                    const auto y = static_cast<int32_t>(y0 + r * std::sin(a));
                    rect(x, y, x + width, y + width);
                }
            } else {
                const double x1 = random() % side, y1 = random() % side;
                const auto steps = static_cast<int32_t>(std::hypot(x1 - x0, y1 - y0)) + 1;
                for (int32_t k = 0; k <= steps; ++k) {
                    const auto x = static_cast<int32_t>(x0 + (x1 - x0) * k / steps);
                    const auto y = static_cast<int32_t>(y0 + (y1 - y0) * k / steps);
                    rect(x, y, x + width, y + width);
                }
            }
        }
    } else {
        std::mt19937 random(2);
        const int32_t scales[] = {2, 3, 4, 6, 8};
        int32_t y = 0;
        for (int32_t line = 0;; ++line) {
            const int32_t s = scales[line % 5];
            if (y + 9 * s > side) break;
            for (int32_t x = 0; x + 7 * s <= side; x += 7 * s) {
                const uint32_t segments = 1 + random() % 127;
                const int32_t gx = x + s, gy = y + s;
                if (segments & 1) rect(gx, gy, gx + 4 * s, gy + s);
                if (segments & 2) rect(gx, gy + 3 * s, gx + 4 * s, gy + 4 * s);
                if (segments & 4) rect(gx, gy + 6 * s, gx + 4 * s, gy + 7 * s);
                if (segments & 8) rect(gx, gy, gx + s, gy + 4 * s);
                if (segments & 16) rect(gx + 3 * s, gy, gx + 4 * s, gy + 4 * s);
                if (segments & 32) rect(gx, gy + 3 * s, gx + s, gy + 7 * s);
                if (segments & 64) rect(gx + 3 * s, gy + 3 * s, gx + 4 * s, gy + 7 * s);
                if (random() % 6 == 0) rect(gx + 5 * s, gy, gx + 6 * s, gy + s);
            }
            y += 9 * s;
        }
    }
    return mask;
}

}  // namespace pixoran::testing
