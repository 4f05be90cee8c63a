// A tone curve: what each brightness asks for, given as points and joined by
// straight lines. For grey levels the target is a band's dose, for halftones
// a dot's area fraction.
//
// The text form has one point a line, "brightness target": two decimal
// numbers separated by spaces or tabs, the brightness 0..255 (rising
// strictly from point to point) and the target 0..1. Blank lines and lines
// whose first character other than a space is "#" are skipped; a line may
// end in "\r\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pixoran/core/errors.h"

namespace pixoran {

struct CurvePoint {
    double brightness = 0;  // 0..255
    double target = 0;      // 0..1
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// What is wrong with a curve's text: Line() is the line it is on (counted from
// 1, every line counted), 0 when it is not on one line (too few points, a file
// that cannot be read); what() says what is wrong without the line, e.g.
// "the target must be 0 to 1, not '1.5'".
class ToneCurveError : public PixoranError {
  public:
    ToneCurveError(int32_t line, const std::string& what) : PixoranError(what), line_(line) {}
    int32_t Line() const { return line_; }

  private:
    int32_t line_;
};

class ToneCurve {
  public:
    // At least two points, brightness rising strictly within 0..255, targets
    // within 0..1. Throws ToneCurveError (line 0) otherwise.
    explicit ToneCurve(std::vector<CurvePoint> points);

    // The target at `brightness`: on the straight line between the points on
    // either side of it; the first point's target below the first point, the
    // last one's above the last.
    double At(double brightness) const;

    const std::vector<CurvePoint>& Points() const { return points_; }

  private:
    std::vector<CurvePoint> points_;
};

// The curve of a text in the form above. Throws ToneCurveError naming the
// first line that is wrong.
ToneCurve ParseToneCurve(std::string_view text);

// The most bytes a curve file may have.
inline constexpr size_t kMaxToneCurveBytes = 1 << 20;

// The curve of the file `path`. Throws ToneCurveError: line 0 with "cannot be
// read (<cause>)" or "is larger than 1 MiB" for the file, else as
// ParseToneCurve.
ToneCurve ReadToneCurve(const std::string& path);

}  // namespace pixoran
