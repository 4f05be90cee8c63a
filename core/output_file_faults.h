// Failures injected into the system calls of OutputFile, so that tests can
// show what a save does when the disk fills or a flush fails at a chosen
// step, which no file system offers on demand. Private to core and its tests.
//
// Nothing is injected unless a test asks: the calls check one flag, and only
// when it is set look further.
#pragma once

#include <cstdint>

namespace pixoran::output_file_faults {

// The steps of a save that can fail, in the order a save takes them.
enum class Step {
    kWrite,       // writing the output: into the temporary file, or in place
    kSync,        // flushing the finished output to the disk before it is put in place
    kRename,      // renaming the temporary file onto the target's name
    kSyncFolder,  // flushing the target's folder after the rename
    kCopyWrite,   // copying the finished output into the existing file
    kCopySync,    // flushing the existing file after that copy
};

// From now on, `step` fails with `error`. The two writing steps first accept
// `afterBytes` bytes of the output (a short write where a call straddles that
// point), then fail; the other steps fail at their first call. One fault is
// armed at a time; a new one replaces it.
void Inject(Step step, int error, uint64_t afterBytes = 0);

// Disarms the fault.
void Clear();

// Arms a fault for one scope.
class ScopedFault {
  public:
    ScopedFault(Step step, int error, uint64_t afterBytes = 0) { Inject(step, error, afterBytes); }
    ~ScopedFault() { Clear(); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace pixoran::output_file_faults
