/*
 * Reads a tone curve from text and evaluates it as straight lines between its points.
 * ReadToneCurve loads the file into memory and hands the text to ParseToneCurve, which checks it
 * line by line and builds a ToneCurve. The constructor checks the points again, so a curve made
 * directly obeys the same rules. At depends on those rules: at least two points, with strictly
 * rising brightness. Errors carry the line number, or 0 when no single line is to blame.
 */
#include "pixoran/imaging/tone_curve.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pixoran {

namespace {

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal number that is the whole of `text` (digits, an optional point and
// fraction; no sign, no exponent), or false.
bool ParseDecimal(std::string_view text, double& value) {
    // The character test keeps out signs, exponents, inner spaces, and the words inf and nan,
    // which from_chars would otherwise accept.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // "1.2.3" stops at the second point, so ptr falls short of end and the text is refused.
    return ec == std::errc{} && ptr == end;
}

std::string TooFewPoints(size_t count) {
    return "a curve needs at least two points, not " + std::to_string(count);
}

}  // namespace

ToneCurve::ToneCurve(std::vector<CurvePoint> points) : points_(std::move(points)) {
    if (points_.size() < 2) throw ToneCurveError(0, TooFewPoints(points_.size()));
    for (size_t i = 0; i < points_.size(); ++i) {
        const CurvePoint& p = points_[i];
        // The ranges are tested as negated comparisons so that NaN, which fails each comparison,
        // is refused too.
        if (!(p.brightness >= 0 && p.brightness <= 255) || !(p.target >= 0 && p.target <= 1) ||
            (i > 0 && !(p.brightness > points_[i - 1].brightness)))
            throw ToneCurveError(0,
                                 "a curve's brightness must rise from 0 to 255 and its targets "
                                 "lie within 0 to 1");
    }
}

double ToneCurve::At(double brightness) const {
    // Outside the points the curve stays flat. A brightness strictly between the end points makes
    // upper_bound land on neither begin nor end, so both neighbours exist.
    if (brightness <= points_.front().brightness) return points_.front().target;
    if (brightness >= points_.back().brightness) return points_.back().target;
    // The first point above the brightness; the one before it is at or below.
    const auto above =
        std::upper_bound(points_.begin(), points_.end(), brightness,
                         [](double b, const CurvePoint& p) { return b < p.brightness; });
    const CurvePoint& a = *(above - 1);
    const CurvePoint& b = *above;
    // Strictly rising brightness keeps the divisor above zero. Between (100, 0.2) and (200, 0.6),
    // brightness 125 gives t = 0.25 and a target of 0.3.
    const double t = (brightness - a.brightness) / (b.brightness - a.brightness);
    return a.target + t * (b.target - a.target);
}

ToneCurve ParseToneCurve(std::string_view text) {
    std::vector<CurvePoint> points;
    std::string previous;  // the last point's brightness as written
    int32_t line = 0;
    while (!text.empty()) {
        ++line;
        const size_t newline = text.find('\n');
        const std::string_view whole = text.substr(0, newline);
        // A last line without a newline uses up the whole rest, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const std::string_view content = TrimSpaces(whole);
        if (content.empty() || content.front() == '#') continue;
        const size_t gap = content.find_first_of(" \t");
        const std::string_view first = content.substr(0, gap);
        const std::string_view second =
            gap == std::string_view::npos ? std::string_view() : TrimSpaces(content.substr(gap));
        CurvePoint point;
        if (!ParseDecimal(first, point.brightness) || !ParseDecimal(second, point.target))
            throw ToneCurveError(line,
                                 "takes a brightness and a target, two decimal numbers, "
                                 "not '" +
                                     std::string(content) + "'");
        // Only the upper limits need a test, as ParseDecimal takes no minus sign.
        if (point.brightness > 255)
            throw ToneCurveError(
                line, "the brightness must be 0 to 255, not '" + std::string(first) + "'");
        if (point.target > 1)
            throw ToneCurveError(line,
                                 "the target must be 0 to 1, not '" + std::string(second) + "'");
        // Values are compared, not spellings: "10.0" after "10" is refused.
        if (!points.empty() && point.brightness <= points.back().brightness)
            throw ToneCurveError(line, "the brightness must rise from point to point, not " +
                                           std::string(first) + " after " + previous);
        points.push_back(point);
        previous = first;
    }
    if (points.size() < 2) throw ToneCurveError(0, TooFewPoints(points.size()));
    return ToneCurve(std::move(points));
}

ToneCurve ReadToneCurve(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file)
        throw ToneCurveError(0, std::string("cannot be read (") + std::strerror(errno) + ")");
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        // Checked after each block, so an oversized file is given up at most 4096 bytes past the
        // limit.
        if (text.size() > kMaxToneCurveBytes) throw ToneCurveError(0, "is larger than 1 MiB");
    }
    // fread returns 0 at the end of the file and on an error alike; without this test a partly
    // read file could pass as a shorter curve.
    if (std::ferror(file.get()))
        throw ToneCurveError(0, std::string("cannot be read (") + std::strerror(errno) + ")");
    return ParseToneCurve(text);
}

}  // namespace pixoran
