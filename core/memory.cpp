#include "pixoran/core/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

std::atomic<size_t> explicitLimit{0};

// The calling thread's own limit; 0: none.
thread_local size_t threadLimit = 0;

// Below this size an allocation is granted without asking the system: reading
// /proc/meminfo costs more than small buffers are worth.
constexpr size_t kUncheckedSize = size_t{64} << 20;

size_t SystemAvailableBytes() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return SIZE_MAX;
    char line[256];
    size_t available = SIZE_MAX;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = static_cast<size_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return available;
}

}  // namespace

size_t AllocationLimit() {
    const size_t limit = explicitLimit.load();
    return limit != 0 ? limit : SystemAvailableBytes();
}

void SetAllocationLimit(size_t bytes) { explicitLimit.store(bytes); }

ThreadAllocationLimit::ThreadAllocationLimit(size_t bytes) : previous_(threadLimit) {
    threadLimit = previous_ != 0 && previous_ < bytes ? previous_ : bytes;
}

ThreadAllocationLimit::~ThreadAllocationLimit() { threadLimit = previous_; }

void AdviseLargePages(void* bytes, size_t size) {
#ifdef MADV_HUGEPAGE
    // Below a large page's size (2 MiB on x86-64) there is nothing to gain.
    constexpr size_t kWorthwhileBytes = size_t{4} << 20;
    if (bytes == nullptr || size < kWorthwhileBytes) return;
    // madvise wants whole pages; the advice covers the pages inside the buffer.
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t begin = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + size) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)size;
#endif
}

namespace {

void CheckLimit(size_t size) {
    if (threadLimit != 0 && size > threadLimit) throw EOutOfMemory();
    const size_t limit = explicitLimit.load();
    if (limit != 0 ? size > limit : (size > kUncheckedSize && size > SystemAvailableBytes()))
        throw EOutOfMemory();
}

}  // namespace

void FreeBytes::operator()(uint8_t* bytes) const { std::free(bytes); }

void CheckAllocation(size_t size) { CheckLimit(size); }

ZeroedBytes AllocateZeroedBytes(size_t size) {
    CheckLimit(size);
    // calloc knows when its memory comes fresh from the system and then
    // leaves it untouched.
    auto* bytes = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (bytes == nullptr) throw EOutOfMemory();
    return ZeroedBytes(bytes);
}

std::unique_ptr<uint8_t[]> AllocateBytes(size_t size) {
    CheckLimit(size);
    uint8_t* bytes = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (bytes == nullptr) throw EOutOfMemory();
    return std::unique_ptr<uint8_t[]>(bytes);
}

}  // namespace pixoran
