// morvaup-cli --changed-only and verify --blocks against the simulated box:
// what the run prints, its exit status, and the requests the box received.
#include "cli/cli_run.h"
#include "common/sim_process.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 0x40000 bytes make two blocks of 0x20000 each, so the byte changed at 0x20010 falls in the
// second block, the one reported at offset 0x020000.
constexpr qint64 kImageSize = 0x40000;   // two blocks

} // namespace

class TestCliIncremental : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // new.bin and nand.nfi hold the same bytes; changed.bin differs from them in a single
        // byte, so verify --blocks finds one of the two blocks different.
        QByteArray image = testImage(kImageSize);
        QVERIFY(writeFile(path("new.bin"), image));
        QVERIFY(writeFile(path("nand.nfi"), image));
        // Inverting every bit makes the byte differ whatever value testImage put there.
        image[0x20010] = char(~image[0x20010]);
        QVERIFY(writeFile(path("changed.bin"), image));
    }

    void optionsNeedTheirCommand()
    {
        // No simulator runs here: each option given without its own command is refused with exit 2
        // and a message naming that command.
        const CliRun r = runCli({"--port", "/dev/null", "--changed-only", "verify", path("new.bin")});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--changed-only only counts with flash IMAGE."), qPrintable(r.err));
        const CliRun b = runCli({"--port", "/dev/null", "--blocks", "flash", path("new.bin")});
        QCOMPARE(b.code, 2);
        QVERIFY2(b.err.contains("--blocks only counts with verify IMAGE."), qPrintable(b.err));
    }

    void againstTheBox_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("args");
        // In the first row, exit 8 comes with the final verify finding the changed block, after
        // both flashes succeeded.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err");
        // Both blocks differ from the fresh flash: one run; then nothing differs;
        // then verify lists the block the changed image has otherwise.
        QTest::newRow("flash, flash again, verify --blocks")
            << "KX210"
            << QStringList{"--changed-only", "--blocks", "--no", "flash", path("new.bin"), "flash", path("new.bin"),
                           "verify", path("changed.bin")}
            << 8 << "7*2 5*256 7 10*3 8 9 7*7"
            << QStringList{"2 of 2 blocks differ", "0 of 2 blocks differ",
                           "flash already holds the image, nothing written", "Box was flashed successfully",
                           "1 of 2 blocks differ", "block at offset 0x020000 differs"}
            << "flash differs from the image";
        // An empty requests string means the box receives nothing after attach and Ping.
        QTest::newRow("not offered on KX4020: nothing sent")
            << "KX4020" << QStringList{"--changed-only", "flash", path("nand.nfi")} << 2 << "" << QStringList{}
            << "flash --changed-only is not offered on KX4020";
    }
    void againstTheBox()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, requests);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        // One trace file per model keeps the request logs of the two rows apart.
        const QString trace = path(model + ".trace");
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", model, "--strict", "--trace", trace}));
        const CliRun r = runCli(QStringList{"--port", sim.ptyPath, "--wait-box", "20", "--lang", "ENG"} + args);
        // The simulator's own exit status must be 0; it is checked before the run's output and
        // code.
        QCOMPARE(sim.stop(), 0);
        const QString all = r.out + r.err;
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + all));
        // With an empty requests cell the join gives "1 4 " and trimmed turns it into "1 4".
        QCOMPARE(requestsIn(trace), (QStringList{"1", "4"} + QStringList{requests}).join(' ').trimmed());   // after attach and Ping
        for (const QString &line : out)
            QVERIFY2(r.out.contains(line), qPrintable(line + "\n" + all));
        QVERIFY2(r.err.contains(err), qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(TestCliIncremental)
#include "test_cli_incremental.moc"
