/*
 * Formats an export's elapsed time and bar position as text, cutting the elapsed part to whole
 * seconds but rounding the estimate.
 */
#include "export_time.h"

namespace pixoran {

QString DurationText(int64_t seconds) {
    const int64_t hours = seconds / 3600;
    // 3725 seconds make 62 minutes, 2 past the hour, so the text is 1:02:05.
    const int64_t minutes = seconds / 60 % 60;
    const int64_t rest = seconds % 60;
    const QChar zero(u'0');
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, zero)
            .arg(rest, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, zero);
}

QString ExportTimeText(int64_t elapsedMs, int32_t position) {
    if (elapsedMs < 1000) return {};
    const QString elapsed = DurationText(elapsedMs / 1000) + QStringLiteral(" elapsed");
    // Position 0 would divide by zero below, and at 100 no time remains.
    if (position <= 0 || position >= 100) return elapsed;
    const int64_t restMs = elapsedMs * (100 - position) / position;
    return elapsed + QStringLiteral(", about ") + DurationText((restMs + 500) / 1000) +
           QStringLiteral(" left");
}

}  // namespace pixoran
