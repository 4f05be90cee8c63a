// The progress bar's text during a long export.
#include "export_time.h"

#include <QtTest>

using namespace pixoran;

// Both functions take plain numbers and return text, so no rows need a clock or a widget.
class ExportTimeTest : public QObject {
    Q_OBJECT

  private slots:
    void tellsElapsedTimeAndTheRest_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        // One millisecond under a full second the text is empty, though position 50 would allow an
        // estimate.
        QTest::newRow("short saves show nothing") << qint64{999} << 50 << "";
        // Position 0 gives no pace to project from, so only the elapsed part appears; 3400 ms is
        // cut to 3 s.
        QTest::newRow("the bar has not moved yet") << qint64{3400} << 0 << "0:03 elapsed";
        // 7 s for a quarter: 21 s for the rest.
        QTest::newRow("a quarter") << qint64{7000} << 25 << "0:07 elapsed, about 0:21 left";
        // 1.5 s for 3 %: 48.5 s left, rounded to 49 (halves up).
        QTest::newRow("rounded") << qint64{1500} << 3 << "0:01 elapsed, about 0:49 left";
        // 99 s for 99 % leaves 99 × 1 / 99 = 1 s.
        QTest::newRow("nearly done") << qint64{99000} << 99 << "1:39 elapsed, about 0:01 left";
        QTest::newRow("hours") << qint64{3723000} << 50 << "1:02:03 elapsed, about 1:02:03 left";
    }

    void tellsElapsedTimeAndTheRest() {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, position);
        QFETCH(QString, text);
        QCOMPARE(ExportTimeText(elapsedMs, position), text);
    }

    void writesDurations() {
        QCOMPARE(DurationText(0), QStringLiteral("0:00"));
        QCOMPARE(DurationText(59), QStringLiteral("0:59"));
        QCOMPARE(DurationText(600), QStringLiteral("10:00"));
        QCOMPARE(DurationText(3600), QStringLiteral("1:00:00"));
        // Hours run on past 99 instead of turning into days; minutes and seconds keep two digits.
        QCOMPARE(DurationText(100 * 3600 + 61), QStringLiteral("100:01:01"));
    }
};

QTEST_MAIN(ExportTimeTest)
#include "export_time_test.moc"
