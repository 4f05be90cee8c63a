// OASIS files read back by a small reader written from the format's
// definition (records, modal variables, point lists, repetitions, CBLOCK):
// every shape handed to the writer must come back exactly once, whatever
// repetitions and blocks the writer chose. The cases reach what small files
// do not: more copies than one gathering window holds, many blocks queued
// for the compressing thread, rows split off scattered copies, pixels that
// are not square and an origin away from zero.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixoran/core/output_file.h"
#include "pixoran/writers/layout_settings.h"
#include "pixoran/writers/oasis_format.h"

namespace pixoran {
namespace {

// Ordered by x first, then y; Fingerprint relies on this order to find a polygon's least point.
struct XY {
    int64_t x, y;
    friend auto operator<=>(const XY&, const XY&) = default;
};

// A shape as a closed point list in database units.
using Shape = std::vector<XY>;

// A shape's fingerprint: a hash of its points from the least one on (the
// writer may start a polygon elsewhere, and writes rectangles without an
// orientation: they are taken counter-clockwise). Sorted lists of them stand
// for the multisets of shapes; 64 bits keep chance collisions out of reach.
uint64_t Fingerprint(const XY* points, size_t n) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // Multiplying between the numbers makes their order count, so a polygon walked in the opposite
    // direction gets another hash.
    const auto add = [&](int64_t v) {
        hash = (hash ^ static_cast<uint64_t>(v)) * 0x100000001b3ULL;
        hash ^= hash >> 29;
    };
    // Four points that each sit on a corner of their bounding box are hashed in one fixed order.
    // So (0,0) (0,2) (3,2) (3,0), which runs clockwise, gives the same numbers 0 0 3 0 3 2 0 2 as
    // its counter-clockwise twin. Other four-point shapes fall through to the general case.
    if (n == 4) {
        int64_t x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
        for (size_t i = 0; i < 4; ++i) {
            x0 = std::min(x0, points[i].x), x1 = std::max(x1, points[i].x);
            y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
        }
        bool box = true;
        for (size_t i = 0; i < 4; ++i)
            box = box && (points[i].x == x0 || points[i].x == x1) &&
                  (points[i].y == y0 || points[i].y == y1);
        if (box) {
            for (int64_t v : {x0, y0, x1, y0, x1, y1, x0, y1}) add(v);
            return hash;
        }
    }
    // Turns the list so that the least point comes first but keeps its direction: (2,0) (2,2)
    // (0,0) is hashed as (0,0) (2,0) (2,2).
    const size_t first = static_cast<size_t>(std::min_element(points, points + n) - points);
    for (size_t i = 0; i < n; ++i) {
        const XY& p = points[(first + i) % n];
        add(p.x);
        add(p.y);
    }
    return hash;
}

// One cursor, at_, runs through the bytes, and the format's modal variables live in fields so that
// a record can leave out what an earlier one set. A Reader serves one Shapes() call: the call
// expands data_ in place, and neither shapes_ nor the modal fields are reset for another.
class Reader {
  public:
    explicit Reader(const std::string& bytes) : data_(bytes) {}

    // The fingerprints of every shape of the file, sorted.
    std::vector<uint64_t> Shapes() {
        const std::string magic = "%SEMI-OASIS\r\n";
        if (data_.compare(0, magic.size(), magic) != 0) throw std::runtime_error("no magic");
        at_ = magic.size();
        Records(kToTheEnd);
        std::sort(shapes_.begin(), shapes_.end());
        return shapes_;
    }

  private:
    uint8_t Byte() {
        if (at_ >= data_.size()) throw std::runtime_error("past the end");
        return static_cast<uint8_t>(data_[at_++]);
    }
    // Seven bits per byte, lowest group first; a set top bit says that another byte follows. The
    // bytes 0x87 0x01 give 7 + (1 << 7) = 135.
    uint64_t Unsigned() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = Byte();
            value |= uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) return value;
        }
    }
    // The sign is in the lowest bit and the magnitude above it: 4 reads as 2, 5 as -2.
    int64_t Signed() {
        const uint64_t u = Unsigned();
        const auto magnitude = static_cast<int64_t>(u >> 1);
        return (u & 1) ? -magnitude : magnitude;
    }
    void Skip(size_t n) { at_ += n; }
    void String() { Skip(Unsigned()); }
    void Real() {
        const uint64_t type = Unsigned();
        if (type <= 3)
            Unsigned();
        else if (type <= 5)
            Unsigned(), Unsigned();
        else
            Skip(type == 6 ? 4 : 8);
    }
    // The lowest bit picks the form. When it is set, bit 1 is the sign of dx, the rest its size,
    // and a signed dy follows. Otherwise bits 1 to 3 pick one of eight directions and the rest is
    // the length: 40 has length 40 >> 4 = 2 and direction (40 >> 1) & 7 = 4, which makes (2, 2).
    XY GDelta() {
        const uint64_t v = Unsigned();
        if (v & 1) {  // (dx, dy) in full
            const auto x = static_cast<int64_t>(v >> 2);
            return {(v & 2) ? -x : x, Signed()};
        }
        const auto m = static_cast<int64_t>(v >> 4);
        static const XY kDirections[8] = {{1, 0}, {0, 1},  {-1, 0},  {0, -1},
                                          {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        const XY d = kDirections[(v >> 1) & 7];
        return {d.x * m, d.y * m};
    }

    // The displacements of a repetition's copies from the record's position.
    std::vector<XY> Repetition() {
        const uint64_t type = Unsigned();
        std::vector<XY> at;
        if (type == 0) return repetition_;
        if (type == 1) {
            // Counts are stored less two, since a repetition has at least two copies: a stored 0
            // means 2. The file holds columns, rows, column step and row step in this order, and
            // they must be read in it.
            const uint64_t nx = Unsigned() + 2, ny = Unsigned() + 2;
            const auto dx = static_cast<int64_t>(Unsigned()), dy = static_cast<int64_t>(Unsigned());
            for (uint64_t j = 0; j < ny; ++j)
                for (uint64_t i = 0; i < nx; ++i)
                    at.push_back({static_cast<int64_t>(i) * dx, static_cast<int64_t>(j) * dy});
        } else if (type == 2 || type == 3) {
            const uint64_t n = Unsigned() + 2;
            const auto d = static_cast<int64_t>(Unsigned());
            for (uint64_t i = 0; i < n; ++i)
                at.push_back(type == 2 ? XY{static_cast<int64_t>(i) * d, 0}
                                       : XY{0, static_cast<int64_t>(i) * d});
        } else if (type >= 4 && type <= 7) {
            const uint64_t n = Unsigned() + 2;
            // Types 5 and 7 give a grid once and store each step divided by it: with grid 20, the
            // steps 3 and 2 put copies at 0, 60 and 100. Types 4 and 6 have no such field, so
            // reading one would throw the cursor off.
            const auto grid = static_cast<int64_t>(type == 5 || type == 7 ? Unsigned() : 1);
            int64_t sum = 0;
            at.push_back({0, 0});
            for (uint64_t i = 1; i < n; ++i) {
                sum += static_cast<int64_t>(Unsigned()) * grid;
                at.push_back(type <= 5 ? XY{sum, 0} : XY{0, sum});
            }
        } else if (type == 10 || type == 11) {
            const uint64_t n = Unsigned() + 2;
            const auto grid = static_cast<int64_t>(type == 11 ? Unsigned() : 1);
            XY sum{0, 0};
            at.push_back(sum);
            for (uint64_t i = 1; i < n; ++i) {
                const XY d = GDelta();
                sum = {sum.x + d.x * grid, sum.y + d.y * grid};
                at.push_back(sum);
            }
        } else {
            throw std::runtime_error("repetition type " + std::to_string(type));
        }
        repetition_ = at;
        return at;
    }

    // A point list relative to the first point, closing edges added.
    std::vector<XY> PointList() {
        const uint64_t type = Unsigned();
        const uint64_t n = Unsigned();
        std::vector<XY> points{{0, 0}};
        // Edges alternate between horizontal and vertical, and the type tells which comes first.
        // Type 0 with 4, 1, -3, 3 gives (0,0) (4,0) (4,1) (1,1) (1,4); setting x to 0 then adds
        // (0,4), and the L has its six points from four stored numbers.
        if (type == 0 || type == 1) {
            bool horizontal = type == 0;
            for (uint64_t i = 0; i < n; ++i, horizontal = !horizontal) {
                const int64_t d = Signed();
                XY p = points.back();
                (horizontal ? p.x : p.y) += d;
                points.push_back(p);
            }
            // The two implied edges: back to the first point's line, then to it.
            XY p = points.back();
            (horizontal ? p.x : p.y) = 0;
            points.push_back(p);
        } else if (type == 2) {
            // Horizontal and vertical edges in free order: the low two bits are the direction, the
            // rest the length, so 21 is 5 units up. Only the first point is implied here, so none
            // is added at the end.
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t v = Unsigned();
                const auto m = static_cast<int64_t>(v >> 2);
                static const XY kDirections[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
                const XY d = kDirections[v & 3];
                points.push_back({points.back().x + d.x * m, points.back().y + d.y * m});
            }
        } else if (type == 4) {
            for (uint64_t i = 0; i < n; ++i) {
                const XY d = GDelta();
                points.push_back({points.back().x + d.x, points.back().y + d.y});
            }
        } else {
            throw std::runtime_error("point list type " + std::to_string(type));
        }
        return points;
    }

    // A repetition lists the record's own position as its first copy, displacement (0, 0), so the
    // copies replace the single placement rather than add to it. Without a repetition the copies
    // are ignored and the shape lands once at x_, y_.
    void Place(const std::vector<XY>& relative, bool hasRepetition, const std::vector<XY>& copies) {
        const std::vector<XY> one{{0, 0}};
        for (const XY& d : hasRepetition ? copies : one) {
            placed_.resize(relative.size());
            for (size_t i = 0; i < relative.size(); ++i)
                placed_[i] = {x_ + d.x + relative[i].x, y_ + d.y + relative[i].y};
            shapes_.push_back(Fingerprint(placed_.data(), placed_.size()));
        }
    }

    // The records up to `end`; a CBLOCK's are put in its place in data_.
    static constexpr size_t kToTheEnd = SIZE_MAX;
    void Records(size_t end) {
        // The size is asked again on each round because a CBLOCK can make data_ grow while the
        // loop runs.
        while (at_ < std::min(end, data_.size())) {
            const uint64_t id = Unsigned();
            switch (id) {
                case 1:
                    String(), Real(), Unsigned();
                    break;  // START, offsets in END
                case 2:
                    at_ = end;
                    return;  // END
                case 3:
                    String();
                    break;  // CELLNAME
                case 13:
                    Unsigned(), x_ = y_ = 0;
                    break;  // CELL
                case 15:
                    relative_ = false;
                    break;
                case 16:
                    relative_ = true;
                    break;
                case 20: {  // RECTANGLE
                    // Bits of the info byte say which fields follow; a field left out keeps its
                    // value from an earlier record. The fields must be read in this order, since
                    // the stream has no marks between them. Layer and datatype are read to keep
                    // the cursor right and enter no fingerprint.
                    const uint8_t info = Byte();
                    if (info & 0x01) layer_ = Unsigned();
                    if (info & 0x02) datatype_ = Unsigned();
                    if (info & 0x40) w_ = static_cast<int64_t>(Unsigned());
                    if (info & 0x20) h_ = static_cast<int64_t>(Unsigned());
                    // A square stores its width alone. The height becomes modal too, so a later
                    // record without one inherits it.
                    if (info & 0x80) h_ = w_;
                    Position(info);
                    std::vector<XY> copies;
                    if (info & 0x04) copies = Repetition();
                    Place({{0, 0}, {w_, 0}, {w_, h_}, {0, h_}}, info & 0x04, copies);
                    break;
                }
                case 21: {  // POLYGON
                    const uint8_t info = Byte();
                    if (info & 0x01) layer_ = Unsigned();
                    if (info & 0x02) datatype_ = Unsigned();
                    if (info & 0x20) list_ = PointList();
                    Position(info);
                    std::vector<XY> copies;
                    if (info & 0x04) copies = Repetition();
                    Place(list_, info & 0x04, copies);
                    break;
                }
                case 34: {  // CBLOCK
                    if (Unsigned() != 0) throw std::runtime_error("not DEFLATE");
                    const uint64_t raw = Unsigned(), packed = Unsigned();
                    std::string inflated(raw, '\0');
                    z_stream zs{};
                    // Negative window bits tell zlib that the block is bare DEFLATE data, without
                    // the zlib header and checksum it would otherwise demand.
                    inflateInit2(&zs, -15);
                    zs.next_in = reinterpret_cast<Bytef*>(data_.data() + at_);
                    zs.avail_in = static_cast<uInt>(packed);
                    zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
                    zs.avail_out = static_cast<uInt>(raw);
                    // The output has room for exactly raw bytes, so one call must reach the end of
                    // the stream; a block that expands to more than it declared gives another
                    // status and throws.
                    const int status = inflate(&zs, Z_FINISH);
                    inflateEnd(&zs);
                    if (status != Z_STREAM_END) throw std::runtime_error("bad CBLOCK");
                    // The expanded records take the place of the packed bytes and at_ stays at
                    // their start, so the same loop can read them. Modal fields carry over into
                    // the block and out of it again.
                    data_.replace(at_, packed, inflated);
                    Records(at_ + raw);
                    break;
                }
                default:
                    throw std::runtime_error("record " + std::to_string(id));
            }
        }
    }

    // x comes before y in the file, so the order of the two lines matters. A coordinate whose bit
    // is clear stays as it was in either mode.
    void Position(uint8_t info) {
        if (info & 0x10) x_ = relative_ ? x_ + Signed() : Signed();
        if (info & 0x08) y_ = relative_ ? y_ + Signed() : Signed();
    }

    std::string data_;
    size_t at_ = 0;
    std::vector<uint64_t> shapes_;
    std::vector<XY> placed_;
    bool relative_ = false;
    uint64_t layer_ = 0, datatype_ = 0;
    // The copies of a repetition do not move x_ and y_, so the next relative position starts from
    // the record, not from its last copy.
    int64_t w_ = 0, h_ = 0, x_ = 0, y_ = 0;
    std::vector<XY> list_, repetition_;
};

// Writes with pixels 20 x 30 nm, centred, so that positions are off zero
// and the steps of rows, columns and lists have grids of their own.
struct Written {
    std::vector<uint64_t> expected;
    std::string file;
};

LayoutPlan Plan() {
    LayoutSettings settings;
    settings.format = LayoutFormat::Oasis;
    settings.pixelNmX = 20;
    settings.pixelNmY = 30;
    settings.anchor = Anchor::Center;
    return PlanLayout(settings, 4000, 4000, 1);
}

// The shapes are noted in pixels, then scaled to database units and hashed. The file is taken only
// after Finish(), since the writer may hold shapes back until then.
Written Write(int compression, const std::function<void(OasisWriter&, std::vector<Shape>&)>& fill) {
    const LayoutPlan plan = Plan();
    StringSink sink;
    OasisWriter writer(sink, compression);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    Written w;
    std::vector<Shape> grid;  // in pixels
    fill(writer, grid);
    writer.Finish();
    for (Shape& s : grid) {
        for (XY& p : s) p = {plan.originX + p.x * plan.edgeX, plan.originY + p.y * plan.edgeY};
        w.expected.push_back(Fingerprint(s.data(), s.size()));
    }
    std::sort(w.expected.begin(), w.expected.end());
    w.file = std::move(sink.text);
    return w;
}

void Box(OasisWriter& w, std::vector<Shape>& out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    w.WriteBox(x0, y0, x1, y1);
    out.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// An L of arm length `size` with its corner at (x, y): a shape that stays
// a polygon.
void Ell(OasisWriter& w, std::vector<Shape>& out, int32_t x, int32_t y, int32_t size) {
    // The size must be at least 2: with 1 the inner points would fall together. At (0, 0) with
    // size 4 the points are (0,0) (4,0) (4,1) (1,1) (1,4) (0,4).
    const GridPoint p[] = {{x, y},         {x + size, y},     {x + size, y + 1},
                           {x + 1, y + 1}, {x + 1, y + size}, {x, y + size}};
    w.WritePolygon(p, 6);
    Shape s;
    for (const GridPoint& g : p) s.push_back({g.x, g.y});
    out.push_back(s);
}

TEST(OasisReadBackTest, EveryShapeComesBackOnce) {
    const struct {
        const char* name;
        std::function<void(OasisWriter&, std::vector<Shape>&)> fill;
    } cases[] = {
        {"boxes beyond one gathering window, scattered",
         [](OasisWriter& w, std::vector<Shape>& out) {
             // The generator is made inside the fill, so both compression settings get the same
             // shapes.
             std::mt19937 random(3);
             // There are 2,000,000 places, of which about 3 in 8 are taken. Boxes are 1 or 2 wide
             // at a pitch of 2, so neighbours may touch but do not overlap.
             for (int32_t y = 999; y >= 0; --y)  // some 750,000 boxes
                 for (int32_t x = 0; x < 4000; x += 2)
                     if (random() % 8 < 3) Box(w, out, x, y, x + 1 + random() % 2, y + 1);
         }},
        {"sparse copies of one box: lists longer than one record takes",
         [](OasisWriter& w, std::vector<Shape>& out) {
             std::mt19937 random(4);
             // Makes 20,000 boxes of one pixel each. Two draws in a row may give the same x; the
             // box is then expected twice and has to come back twice.
             for (int32_t y = 3999; y >= 0; --y)
                 for (int k = 0; k < 5; ++k) {
                     const auto x = static_cast<int32_t>(random() % 3999);
                     Box(w, out, x, y, x + 1, y + 1);
                 }
         }},
        {"copies along short strokes, listed in Z order",
         [](OasisWriter& w, std::vector<Shape>& out) {
             std::mt19937 random(6);
             for (int stroke = 0; stroke < 300; ++stroke) {
                 const auto x = static_cast<int32_t>(random() % 3800);
                 const auto y = static_cast<int32_t>(random() % 3800);
                 const int32_t dx = stroke % 3 - 1;  // up, or to either side
                 for (int32_t k = 0; k < 150; ++k)
                     Box(w, out, x + 100 + dx * k, y + k, x + 102 + dx * k, y + k + 1);
             }
         }},
        {"box-mode rows: repeated, regular, irregular and wide runs",
         [](OasisWriter& w, std::vector<Shape>& out) {
             std::mt19937 random(5);
             std::vector<RowRun> runs;
             for (int32_t y = 1199; y >= 0; --y) {
                 // The first row, 1199, leaves 2 when divided by 7, so the runs are filled before
                 // a row repeats them.
                 if (y % 7 != 0) {  // else the row above again
                     runs.clear();
                     for (int32_t x = static_cast<int32_t>(random() % 5); x < 3900;) {
                         // Rows divisible by 5 have width 3 and gap 2, a steady pitch of 5. In the
                         // others widths are 1 to 4, or 1 to 60 where y is divisible by 3. Gaps
                         // are at least 1, so runs ascend and do not touch.
                         const int32_t width = y % 5 == 0 ? 3 : 1 + random() % (y % 3 ? 4 : 60);
                         runs.push_back({x, x + width});
                         x += width + (y % 5 == 0 ? 2 : 1 + random() % 9);
                     }
                 }
                 w.WriteRowRuns(y, runs.data(), static_cast<int32_t>(runs.size()));
                 for (const RowRun& r : runs)
                     out.push_back({{r.start, y}, {r.end, y}, {r.end, y + 1}, {r.start, y + 1}});
             }
         }},
        {"polygons of a few shapes: grids, long rows and scattered copies",
         [](OasisWriter& w, std::vector<Shape>& out) {
             std::mt19937 random(7);
             for (int32_t y = 3990; y >= 0; y -= 10) {
                 // This test comes first, so rows 500 and 0 are long rows though they lie below
                 // 1000. Rows are 10 apart and no L is larger than 7, so they do not reach into
                 // each other.
                 if (y % 500 == 0)  // a long row at irregular steps
                     for (int32_t x = 0; x < 3990; x += 10 + random() % 40) Ell(w, out, x, y, 4);
                 else if (y < 1000)  // a grid
                     for (int32_t x = 0; x < 400; x += 10) Ell(w, out, x, y, 5);
                 else
                     for (int k = 0; k < 40; ++k)
                         Ell(w, out, static_cast<int32_t>(random() % 3990), y,
                             2 + static_cast<int32_t>(random() % 6));
             }
         }},
    };
    for (const auto& c : cases) {
        for (int compression : {0, OasisWriter::kDefaultCompression}) {
            SCOPED_TRACE(std::string(c.name) + ", compression " + std::to_string(compression));
            const Written w = Write(compression, c.fill);
            const std::vector<uint64_t> read = Reader(w.file).Shapes();
            EXPECT_EQ(read.size(), w.expected.size());
            EXPECT_TRUE(read == w.expected);
        }
    }
}

// Halftone dots: boxes and polygons on the fine grid (database units from
// the origin), between boxes the writer gathers for repetitions.
TEST(OasisReadBackTest, FineBoxesAndPolygonsComeBackAmongGatheredBoxes) {
    for (int compression : {0, OasisWriter::kDefaultCompression}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        const LayoutPlan plan = Plan();
        StringSink sink;
        OasisWriter writer(sink, compression);
        writer.WriteHeader(plan);
        writer.SelectLayer(0);
        std::vector<uint64_t> expected;
        auto expect = [&](Shape s) { expected.push_back(Fingerprint(s.data(), s.size())); };
        std::mt19937 random(12);
        for (int32_t row = 0; row < 300; ++row) {
            // Cells are 101 by 97 units. A box starts at most 6 in and is at most 60 wide and
            // high, and a triangle spans heights 70 to 90, so the fine shapes do not overlap.
            const auto y = static_cast<int64_t>(row) * 97;
            for (int32_t k = 0; k < 40; ++k) {
                const int64_t x = k * 101 + random() % 7;
                const int64_t w = 1 + random() % 60, h = 1 + random() % 60;
                writer.WriteFineBox(x, y, x + w, y + h);
                expect({{plan.originX + x, plan.originY + y},
                        {plan.originX + x + w, plan.originY + y},
                        {plan.originX + x + w, plan.originY + y + h},
                        {plan.originX + x, plan.originY + y + h}});
                if (k % 8 == 0) {
                    const FinePoint tri[] = {{x, y + 70}, {x + 50, y + 70}, {x + 20, y + 90}};
                    writer.WriteFinePolygon(tri, 3);
                    Shape t;
                    for (const FinePoint& q : tri)
                        t.push_back({plan.originX + q.x, plan.originY + q.y});
                    expect(t);
                }
            }
            // One pixel box per row, each a pixel above the last, arrives between the fine shapes,
            // so that both kinds of output are mixed.
            const int32_t gy = 3000 + row;
            writer.WriteBox(10, gy, 12, gy + 1);
            expect({{plan.originX + 10 * plan.edgeX, plan.originY + gy * plan.edgeY},
                    {plan.originX + 12 * plan.edgeX, plan.originY + gy * plan.edgeY},
                    {plan.originX + 12 * plan.edgeX, plan.originY + (gy + 1) * plan.edgeY},
                    {plan.originX + 10 * plan.edgeX, plan.originY + (gy + 1) * plan.edgeY}});
        }
        writer.Finish();
        std::sort(expected.begin(), expected.end());
        const std::vector<uint64_t> read = Reader(sink.text).Shapes();
        EXPECT_EQ(read.size(), expected.size());
        EXPECT_TRUE(read == expected);
    }
}

// A histogram of `columns` random heights over (x, y): a polygon of its own
// (neighbouring heights differ, so no point is straight through).
void Histogram(OasisWriter& w, std::mt19937& random, int32_t x, int32_t y, int32_t columns) {
    std::vector<GridPoint> p{{x, y}, {x + columns, y}};
    int32_t last = 0;
    // Columns go from right to left, so the outline runs counter-clockwise. Two columns of heights
    // 5 and 3 give (0,0) (2,0) (2,3) (1,3) (1,5) (0,5); 30 columns make 62 points.
    for (int32_t i = columns - 1; i >= 0; --i) {
        int32_t h;
        do h = 1 + static_cast<int32_t>(random() % 9);
        while (h == last);
        last = h;
        p.push_back({x + i + 1, y + h});
        p.push_back({x + i, y + h});
    }
    w.WritePolygon(p.data(), static_cast<int32_t>(p.size()));
}

// Takes `room` bytes, then fails as a full disk would.
class FillingSink final : public OutputSink {
  public:
    explicit FillingSink(size_t room) : room_(room) {}
    // A write that does not fit takes nothing and throws, leaving room_ as it was.
    void Write(const char*, size_t size) override {
        if (size > room_) throw std::runtime_error("disk full");
        room_ -= size;
    }

  private:
    size_t room_;
};

// Megabytes of distinct polygons: full blocks queue for the compressing
// thread while the writer goes on.
void ManyPolygons(OasisWriter& writer) {
    // Finish() is left to the caller: one test calls it to bring out a failure, the other must not
    // call it.
    const LayoutPlan plan = Plan();
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    std::mt19937 random(11);
    for (int32_t y = 0; y < 4000; y += 5)  // 80,000 polygons, 5 MB of point lists
        for (int32_t x = 0; x < 3960; x += 40) Histogram(writer, random, x, y, 30);
}

TEST(OasisWriterThreadTest, AFailedWriteOnTheThreadReachesTheCaller) {
    FillingSink sink(200000);
    OasisWriter writer(sink);
    // The error may come out of either call, depending on when the thread meets the full sink, so
    // both stand inside.
    EXPECT_THROW(
        {
            ManyPolygons(writer);
            writer.Finish();
        },
        std::runtime_error);
}

TEST(OasisWriterThreadTest, AnAbandonedRunStopsTheThread) {
    // Destroyed with blocks queued and no Finish, as when a run is stopped:
    // the test ends (no thread waits forever) and the sanitizer build sees
    // no race or leak.
    StringSink sink;
    {
        // The inner braces destroy the writer while the sink still exists.
        OasisWriter writer(sink);
        ManyPolygons(writer);
    }
    SUCCEED();
}

}  // namespace
}  // namespace pixoran
