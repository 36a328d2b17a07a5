// Rate and time left of every long step: the step's own progress scale
// turned into bytes, the wording per step in both languages, nothing before
// the first second; and panel 2 as the session's meter leaves it.
#include "common/recorder_panel.h"
#include "link/kxtest.h"
#include "link/step_meter.h"
#include "texts/lang_text.h"

#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(MeteredStep)

class TestStepMeter : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { CurrentLanguage = QStringLiteral("ENG"); }

    void figuresOfEveryStep_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<MeteredStep>("step");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<qint64>("progressMax");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected");
        // The upload's figures as they always were: 102400 bytes after 2 s.
        QTest::newRow("upload") << "ENG" << MeteredStep::Upload << qint64(204800) << qint64(204800) << qint64(102400)
                                << qint64(2500) << "uploading (50 kb/s)   approx. 00 minutes and 02 seconds left";
        // A backup of 8 MiB at the rate of a serial line: 130 KiB after 12 s.
        QTest::newRow("download") << "ENG" << MeteredStep::Download << qint64(0x800000) << qint64(0x800000)
                                  << qint64(133120) << qint64(12000)
                                  << "downloading (10 kb/s)   approx. 12 minutes and 24 seconds left";
        QTest::newRow("download, German") << "GER" << MeteredStep::Download << qint64(0x800000) << qint64(0x800000)
                                          << qint64(133120) << qint64(12000)
                                          << "Lade herunter (10 kb/s)   Restzeit ca. 12 minuten und 24 sekunden";
        // Block comparisons count blocks: 4 of 16 blocks of 128 KiB.
        QTest::newRow("comparisons, in blocks") << "ENG" << MeteredStep::Compare << qint64(0x200000) << qint64(16)
                                                << qint64(4) << qint64(2000)
                                                << "comparing (256 kb/s)   approx. 00 minutes and 06 seconds left";
        // The box's erase progress comes in percent.
        QTest::newRow("erase, in percent") << "ENG" << MeteredStep::Erase << qint64(0x100000) << qint64(100)
                                           << qint64(50) << qint64(10000)
                                           << "erasing (51 kb/s)   approx. 00 minutes and 10 seconds left";
        QTest::newRow("erase, German") << "GER" << MeteredStep::Erase << qint64(0x100000) << qint64(100) << qint64(50)
                                       << qint64(10000) << "Lösche (51 kb/s)   Restzeit ca. 00 minuten und 10 sekunden";
        // The copy of a KX4020 on the box's scale of 0x2000000: a quarter of 3 MiB.
        QTest::newRow("copy, on the box's scale")
            << "ENG" << MeteredStep::Copy << qint64(0x300000) << qint64(0x2000000) << qint64(0x800000) << qint64(5000)
            << "copying to flash (153 kb/s)   approx. 00 minutes and 15 seconds left";
        QTest::newRow("copy, German") << "GER" << MeteredStep::Copy << qint64(0x300000) << qint64(0x2000000)
                                      << qint64(0x800000) << qint64(5000)
                                      << "Schreibe ins Flash (153 kb/s)   Restzeit ca. 00 minuten und 15 sekunden";
        QTest::newRow("before the first second") << "ENG" << MeteredStep::Download << qint64(0x800000)
                                                 << qint64(0x800000) << qint64(10240) << qint64(999) << "";
        QTest::newRow("nothing done yet") << "ENG" << MeteredStep::Erase << qint64(0x100000) << qint64(100)
                                          << qint64(0) << qint64(5000) << "";
        QTest::newRow("a position past the end counts as the end")
            << "ENG" << MeteredStep::Erase << qint64(0x100000) << qint64(100) << qint64(150) << qint64(4000)
            << "erasing (256 kb/s)   approx. 00 minutes and 00 seconds left";
    }
    void figuresOfEveryStep()
    {
        QFETCH(QString, language);
        QFETCH(MeteredStep, step);
        QFETCH(qint64, totalBytes);
        QFETCH(qint64, progressMax);
        QFETCH(qint64, pos);
        QFETCH(qint64, elapsedMs);
        CurrentLanguage = language;
        StepMeter meter;
        meter.begin(step, totalBytes, progressMax, 0);
        meter.update(pos, elapsedMs);
        QTEST(meter.text(), "expected");
    }

    // Panel 2 through the session's meter: the download's byte count as the
    // receiver has always shown it, the figures beside it once they are
    // known, and the panel emptied when the step ends.
    void panelTwoOfTheSession()
    {
        RecorderPanel panel;
        auto ctx = std::make_unique<kx_context>();
        kxtest_zero(ctx.get());
        kxtest_init(ctx.get());
        ctx->io.panel = &panel;

        meteredProgress(ctx.get(), 20480, QStringLiteral(" Bytes=20480"));
        QCOMPARE(panel.panels[2], QStringLiteral(" Bytes=20480"));   // no step measured
        QCOMPARE(panel.progPos, 20480);
        {
            const MeterScope meter(ctx.get(), MeteredStep::Download, 204800, 204800, 0);
            meteredProgress(ctx.get(), 20480, QStringLiteral(" Bytes=20480"));
            QCOMPARE(panel.panels[2], QStringLiteral(" Bytes=20480"));   // within its first second
            // The same step begun a few seconds earlier: its figures are due.
            ctx->io.meter.begin(MeteredStep::Download, 204800, 204800, kxtest_now_ms() - 5000, 0);
            meteredProgress(ctx.get(), 40960, QStringLiteral(" Bytes=40960"));
            QVERIFY2(panel.panels[2].startsWith(QStringLiteral(" Bytes=40960   downloading (")), qPrintable(panel.panels[2]));
            QVERIFY2(panel.panels[2].endsWith(QStringLiteral("seconds left")), qPrintable(panel.panels[2]));
            QVERIFY(!ctx->io.meter.completed());
            ctx->io.meter.complete();
        }
        QCOMPARE(panel.panels[2], QString());
        QCOMPARE(ctx->io.meter.step(), MeteredStep::None);
        QVERIFY(ctx->io.meter.completed());   // kept for the command line's bar until the next step
    }
};

QTEST_GUILESS_MAIN(TestStepMeter)
#include "test_step_meter.moc"
