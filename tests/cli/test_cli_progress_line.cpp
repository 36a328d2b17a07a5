// The command line's progress line fitted to the terminal's width: the parts
// that give way first, and a line that never reaches the last column.
#include "cli/progress_line.h"

#include <QtTest>

namespace {

// Parts at 45% with the long rate and time left given by the caller; the short forms are fixed, so
// each row shows which of the two forms survives at its width.
ProgressParts uploadParts(const QString &rate, const QString &timeLeft)
{
    ProgressParts parts;
    parts.percent = 45;
    parts.rate = rate;
    parts.rateShort = QStringLiteral("11 KiB/s");
    parts.timeLeft = timeLeft;
    parts.timeLeftShort = QStringLiteral("4:37 left");
    return parts;
}

const QString kEnglishRate = QStringLiteral("uploading (11 kb/s)");
const QString kEnglishLeft = QStringLiteral("approx. 04 minutes and 37 seconds left");
// The German time left is 39 characters against the English 38, so at 80 columns its bar gets one
// cell fewer: 12 + 6 + 19 + 3 + 39 = 79, just as the English 13 + 6 + 19 + 3 + 38 = 79.
const QString kGermanRate = QStringLiteral("Übertrage (11 kb/s)");
const QString kGermanLeft = QStringLiteral("Restzeit ca. 04 minuten und 37 sekunden");

} // namespace

class TestCliProgressLine : public QObject {
    Q_OBJECT
private slots:
    void fitsTheWidth_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<QString>("expected");
        // 45% of 30 cells gives 13.5, shown as 13 filled cells; with the brackets and the space
        // the whole bar takes 33 characters.
        const QString bar30 = QStringLiteral("[#############.................] ");
        QTest::newRow("120: everything, the bar whole")
            << 120 << kEnglishRate << kEnglishLeft << bar30 + " 45% " + kEnglishRate + "   " + kEnglishLeft;
        QTest::newRow("80: the bar gives way first")
            << 80 << kEnglishRate << kEnglishLeft
            << "[####.......]  45% " + kEnglishRate + "   " + kEnglishLeft;
        QTest::newRow("80 German: the bar at its least")
            << 80 << kGermanRate << kGermanLeft << "[####......]  45% " + kGermanRate + "   " + kGermanLeft;
        // At 60 the long forms no longer fit, but the short ones leave room for the whole bar: 33
        // + 5 + 8 + 2 + 9 = 57.
        QTest::newRow("60: short rate and time left, the bar whole")
            << 60 << kEnglishRate << kEnglishLeft << bar30 + " 45% 11 KiB/s  4:37 left";
        QTest::newRow("40: the bar shrinks again")
            << 40 << kEnglishRate << kEnglishLeft << "[#####.......]  45% 11 KiB/s  4:37 left";
        QTest::newRow("30: the rate goes") << 30 << kEnglishRate << kEnglishLeft
                                           << "[#####.......]  45% 4:37 left";
        QTest::newRow("20: the bar goes") << 20 << kEnglishRate << kEnglishLeft << " 45% 4:37 left";
        QTest::newRow("10: the percentage alone") << 10 << kEnglishRate << kEnglishLeft << " 45%";
        // Below the width of " 45%" the text is cut from the right, and it still stays short of
        // the last column.
        QTest::newRow("3: cut") << 3 << kEnglishRate << kEnglishLeft << "45";
        QTest::newRow("1: nothing") << 1 << kEnglishRate << kEnglishLeft << "";
        QTest::newRow("no figures yet, 80") << 80 << QString() << QString() << bar30 + " 45%";
    }
    void fitsTheWidth()
    {
        QFETCH(int, columns);
        QFETCH(QString, rate);
        QFETCH(QString, timeLeft);
        ProgressParts parts = uploadParts(rate, timeLeft);
        // With no figures at all, the short forms are emptied too, so only the bar and the
        // percentage remain.
        if (rate.isEmpty())
            parts = ProgressParts{45, {}, {}, {}, {}};
        const QString line = fitProgressLine(parts, columns);
        QTEST(line, "expected");
        // The last column stays free: the cursor never wraps, "\r" redraws in place.
        QVERIFY2(line.size() < columns || line.isEmpty(), qPrintable(QString::number(line.size())));
    }

    // Every width from 1 to 140, at every end of the bar: never the whole width.
    void neverReachesTheLastColumn()
    {
        // The two ends of the bar and the ones next to them, with the longer German texts, over
        // every width.
        for (int percent : {0, 1, 99, 100})
            for (int columns = 1; columns <= 140; ++columns) {
                ProgressParts parts = uploadParts(kGermanRate, kGermanLeft);
                parts.percent = percent;
                const QString line = fitProgressLine(parts, columns);
                QVERIFY2(line.size() <= qMax(0, columns - 1),
                         qPrintable(QStringLiteral("%1 columns, %2 %: %3").arg(columns).arg(percent).arg(line)));
                // " 100%" is five characters, so from five columns on even the widest percentage
                // fits in the four columns allowed.
                if (columns >= 5)
                    QVERIFY2(line.contains(QStringLiteral("%1%").arg(percent)), qPrintable(line));
            }
    }

    void shortTimeLeft_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0:00 left";
        // 277 seconds are 4 minutes 37; 3725 are 1 hour, 2 minutes and 5 seconds, which adds an
        // hours field.
        QTest::newRow("4:37") << qint64(277) << "4:37 left";
        QTest::newRow("12 minutes") << qint64(725) << "12:05 left";
        QTest::newRow("over an hour") << qint64(3725) << "1:02:05 left";
    }
    void shortTimeLeft()
    {
        QFETCH(qint64, seconds);
        QTEST(::shortTimeLeft(seconds), "expected");
    }
};

// No application object is built, because the tested functions only work on strings.
QTEST_APPLESS_MAIN(TestCliProgressLine)
#include "test_cli_progress_line.moc"
