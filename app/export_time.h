// The progress bar's text during a long export: how long it has run and how
// long the rest will take.
#pragma once

#include <QString>
#include <cstdint>

namespace pixoran {

// Nothing before the first second has passed, so short saves look as they
// always did. Then "0:03 elapsed" while the position is still 0, and
// "0:07 elapsed, about 0:21 left" once the bar has moved (position 1..99):
// the rest estimated at the pace so far, elapsed × (100 − position) / position,
// rounded to the nearest second.
QString ExportTimeText(int64_t elapsedMs, int32_t position);

// "m:ss", or "h:mm:ss" from an hour on.
QString DurationText(int64_t seconds);

}  // namespace pixoran
