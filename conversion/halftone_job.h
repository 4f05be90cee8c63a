// The halftone part of a conversion job: its checks and its run.
#pragma once

#include <memory>

#include "pixoran/conversion/conversion_job.h"
#include "pixoran/core/progress.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

// Throws UsageError for a halftone job with another mode than the threshold,
// a preview or a mask as its source.
void CheckHalftoneJob(const ConversionJob& job);

// Streams the picture's rows through the dithers' brightness v' (the
// threshold's shift, 255 - v' with invert) into ExportHalftone.
void RunHalftone(std::unique_ptr<PictureRows> rows, const ConversionJob& job,
                 const ProgressStep& progress);

}  // namespace pixoran
