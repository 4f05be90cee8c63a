// Large buffers (pictures, previews, masks) come from here, so that a picture
// too large for this machine fails with EOutOfMemory before anything is
// written, instead of being granted by the kernel's overcommit and then killed
// half-way through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pixoran {

// Uninitialised bytes. Throws EOutOfMemory when `size` exceeds the allocation
// limit or the allocation itself fails.
std::unique_ptr<uint8_t[]> AllocateBytes(size_t size);

// Throws EOutOfMemory when AllocateBytes would refuse `size` bytes by its
// limits, without allocating anything: for buffers taken elsewhere, such as
// one that grows by realloc.
void CheckAllocation(size_t size);

// Bytes that are all 0 to start with, for a buffer of which only a part may
// ever be written (a mask whose rows are mostly empty): large ones come
// straight from the system, whose fresh pages are 0 and take no memory until
// written. Limits and failures as for AllocateBytes.
struct FreeBytes {
    void operator()(uint8_t* bytes) const;
};
using ZeroedBytes = std::unique_ptr<uint8_t[], FreeBytes>;
ZeroedBytes AllocateZeroedBytes(size_t size);

// The largest size AllocateBytes grants: the memory the system reports as
// available (MemAvailable), unless an explicit limit was set.
size_t AllocationLimit();

// Asks the system to back `size` bytes from `bytes` on with large pages where
// it can. A buffer written once from end to end (a picture, a mask) costs one
// page fault per 4 KiB page otherwise, which on virtual machines takes as
// long as filling it. Only a hint: nothing happens where the system offers no
// large pages or the buffer is small.
void AdviseLargePages(void* bytes, size_t size);

// Sets an explicit limit (0 returns to the system's figure). Tests and the
// fault runs use it to simulate a machine that runs out of memory.
void SetAllocationLimit(size_t bytes);

// While alive, AllocateBytes on the calling thread grants at most `bytes` per
// allocation, besides the limit above; other threads are not affected, and
// nested scopes keep the lowest. For work that must stay small whatever a file
// declares, such as the preview of a picture in a file dialog: a picture too
// large for it fails with EOutOfMemory when its raster is asked for, before
// anything is decoded.
class ThreadAllocationLimit {
  public:
    explicit ThreadAllocationLimit(size_t bytes);
    ~ThreadAllocationLimit();
    ThreadAllocationLimit(const ThreadAllocationLimit&) = delete;
    ThreadAllocationLimit& operator=(const ThreadAllocationLimit&) = delete;

  private:
    size_t previous_;
};

}  // namespace pixoran
