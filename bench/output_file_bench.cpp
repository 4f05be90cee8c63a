// The cost of a safe save: 400 MB (a large CIF file) saved over an existing
// file through OutputFile, against writing the same bytes into the file
// without any of its safety (open with truncation, write, close, nothing
// flushed), which is the floor.
//   BM_PlainWrite      the floor
//   BM_Save            temporary file, flushed, renamed onto the target
//   BM_SaveHardLinked  the target has a second name: the finished bytes are
//                      copied into it and flushed
// The folder is $PIXORAN_BENCH_DIR, else /tmp; put it on the disk that
// matters, since flushing costs what the disk costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pixoran/core/output_file.h"

namespace {

constexpr size_t kTotal = size_t{400} << 20;
constexpr size_t kChunk = size_t{1} << 18;  // the CIF writer's buffer

std::string Folder() {
    const char* folder = std::getenv("PIXORAN_BENCH_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

const std::vector<char>& Chunk() {
    static const std::vector<char> chunk = [] {
        std::vector<char> bytes(kChunk);
        for (size_t i = 0; i < kChunk; ++i)
            bytes[i] = static_cast<char>("B 100 200 300 400;\r\n"[i % 20]);
        return bytes;
    }();
    return chunk;
}

void Save(const std::string& path) {
    pixoran::OutputFile file(path);
    for (size_t done = 0; done < kTotal; done += kChunk) file.Write(Chunk().data(), kChunk);
    file.Commit();
}

void BM_PlainWrite(benchmark::State& state) {
    const std::string path = Folder() + "/pixoran-save-bench.cif";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < kTotal; done += kChunk)
            if (::write(fd, Chunk().data(), kChunk) != static_cast<ssize_t>(kChunk))
                state.SkipWithError("write failed");
        ::close(fd);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Save(benchmark::State& state) {
    const std::string path = Folder() + "/pixoran-save-bench.cif";
    Save(path);
    for (auto _ : state) Save(path);
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SaveHardLinked(benchmark::State& state) {
    const std::string path = Folder() + "/pixoran-save-bench.cif";
    const std::string other = Folder() + "/pixoran-save-bench-link.cif";
    Save(path);
    ::unlink(other.c_str());
    if (::link(path.c_str(), other.c_str()) != 0) state.SkipWithError("no hard link");
    for (auto _ : state) Save(path);
    ::unlink(path.c_str());
    ::unlink(other.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_SaveHardLinked)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
