// The polygon tracer alone on a mask read from a binary PGM file (P5, 8-bit;
// a nonzero sample is a feature, row 0 at the top as in the file): the
// reference time of the Python module's polygons() benchmark
// (python_polygons.py). Prints the best time of the runs in seconds, the
// polygon count and the point count. With "outlines" after the runs, the
// outline tracer instead (BUDGET its vertex limit), without the writers a
// whole conversion adds: for profiles and instruction counts of the tracer.
//
//   trace_time MASK.pgm [BUDGET=200] [RUNS=5] [polygons|outlines]
//
// Each run traces a fresh bottom-up copy of the mask (the copy is not timed)
// into a sink that counts the points, as the module's sink stores them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pixoran/core/memory.h"
#include "pixoran/geometry/outline_tracer.h"
#include "pixoran/geometry/polygon_tracer.h"

namespace {

class CountingSink final : public pixoran::GeometrySink {
  public:
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override {
        ++polygons;
        points += 4;
    }
    void WritePolygon(const pixoran::GridPoint*, int32_t count) override {
        ++polygons;
        points += count;
    }
    int64_t polygons = 0;
    int64_t points = 0;
};

double ProcessorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_time MASK.pgm [BUDGET] [RUNS] [polygons|outlines]\n");
        return 2;
    }
    const int32_t budget = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::ifstream file(argv[1], std::ios::binary);
    std::string magic;
    int32_t width = 0, height = 0, maxValue = 0;
    file >> magic >> width >> height >> maxValue;
    file.get();
    if (magic != "P5" || width <= 0 || height <= 0 || maxValue != 255) {
        std::fprintf(stderr, "trace_time: %s is no 8-bit binary PGM file\n", argv[1]);
        return 1;
    }
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> topDown(w * static_cast<size_t>(height));
    file.read(reinterpret_cast<char*>(topDown.data()),
              static_cast<std::streamsize>(topDown.size()));
    if (!file) {
        std::fprintf(stderr, "trace_time: %s is cut short\n", argv[1]);
        return 1;
    }
    const bool outlines = argc > 4 && std::string(argv[4]) == "outlines";
    const auto trace = [&](uint8_t* mask, pixoran::GeometrySink& sink) {
        if (outlines)
            pixoran::TraceOutlines(mask, width, height, budget, sink, nullptr);
        else
            pixoran::TracePolygons(mask, width, height, budget, sink, nullptr);
    };
    const auto fill = [&](uint8_t* mask) {
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t* from = topDown.data() + static_cast<size_t>(r) * w;
            uint8_t* to = mask + static_cast<size_t>(height - 1 - r) * w;
            for (size_t x = 0; x < w; ++x) to[x] = from[x] != 0;
        }
    };
    double bestTracer = 1e30;
    double bestPass = 1e30;
    CountingSink counts;
    std::vector<uint8_t> prepared(topDown.size());
    for (int run = 0; run < runs; ++run) {
        fill(prepared.data());
        CountingSink sink;
        double start = ProcessorSeconds();
        trace(prepared.data(), sink);
        bestTracer = std::min(bestTracer, ProcessorSeconds() - start);
        counts = sink;

        start = ProcessorSeconds();
        pixoran::ZeroedBytes mask = pixoran::AllocateZeroedBytes(topDown.size());
        pixoran::AdviseLargePages(mask.get(), topDown.size());
        fill(mask.get());
        CountingSink passSink;
        trace(mask.get(), passSink);
        mask.reset();
        bestPass = std::min(bestPass, ProcessorSeconds() - start);
    }
    std::printf("%.6f %.6f %lld %lld\n", bestTracer, bestPass,
                static_cast<long long>(counts.polygons), static_cast<long long>(counts.points));
    return 0;
}
