#include "large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pixoran {

void AdviseLargePages(PreviewRaster& raster) {
#ifdef MADV_HUGEPAGE
    // Below a large page's size (2 MiB on x86-64) there is nothing to gain.
    constexpr size_t kWorthwhileBytes = size_t{4} << 20;
    const size_t bytes = raster.Stride() * static_cast<size_t>(raster.Height());
    if (raster.Data() == nullptr || bytes < kWorthwhileBytes) return;
    // madvise wants whole pages; the advice covers the pages inside the raster.
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(raster.Data());
    const uintptr_t begin = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)raster;
#endif
}

}  // namespace pixoran
