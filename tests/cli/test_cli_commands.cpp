// morvaup-cli with a command list against the simulated box: every command is
// checked right after the attach, the commands run in order on that one
// attach and the run stops at the first that fails. The simulator's trace
// shows what reached the box.
#include "cli/cli_run.h"
#include "common/sim_process.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace {

QByteArray readFile(const QString &path, qint64 length = -1)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return length < 0 ? f.readAll() : f.read(length);
}

constexpr qint64 kHeadSize = 0x30000;   // the part of the box's flash the "head" images copy

// A 2048-byte image whose CRC-32 register ends at 0xFFFFFFFF, the value the box
// also answers when its calccrc32 fails: its last four bytes are chosen, from
// the register after the others, by walking the table back from the target.
struct CrcTable {
    uint32_t entries[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

// The CRC-32 register over `bytes` from all ones, not inverted: the value
// the box, the verify and the record give.
uint32_t crcRegister(const QByteArray &bytes)
{
    static const CrcTable table;
    uint32_t state = 0xFFFFFFFFu;
    for (const char b : bytes)
        state = (state >> 8) ^ table.entries[(state ^ uint8_t(b)) & 0xFF];
    return state;
}

QByteArray imageWithAllOnesCrc()
{
    static const CrcTable crcTable;
    const uint32_t *table = crcTable.entries;
    QByteArray image = testImage(2044);
    uint32_t state = 0xFFFFFFFFu;
    for (const char b : image)
        state = (state >> 8) ^ table[(state ^ uint8_t(b)) & 0xFF];
    uint8_t index[4];
    uint32_t t = 0xFFFFFFFFu;
    for (int i = 3; i >= 0; --i) {
        for (uint32_t j = 0; j < 256; ++j)
            if (table[j] >> 24 == t >> 24)
                index[i] = uint8_t(j);
        t = (t ^ table[index[i]]) << 8;
    }
    for (const uint8_t i : index) {
        const auto b = uint8_t((state ^ i) & 0xFF);
        image.append(char(b));
        state = (state >> 8) ^ table[(state ^ b) & 0xFF];
    }
    return state == 0xFFFFFFFFu ? image : QByteArray();
}

} // namespace

class TestCliCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsOnOneAttach_data();
    void commandsOnOneAttach();
    void logFailsDuringAFlash();
    void serviceRecordOfThreeRuns();
    void twoBoxesFlashedAtOnce();
    void secondRunMeetsARunningLoader_data();
    void secondRunMeetsARunningLoader();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCliCommands::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(path("other.bin"), testImage(kHeadSize)));
    QVERIFY(writeFile(path("small.bin"), testImage(0x40000)));
    QVERIFY(writeFile(path("big.bin"), testImage(0x7C0001)));
    QVERIFY(writeFile(path("nand.nfi"), testImage(0x40000)));
    QVERIFY(QDir(m_dir.path()).mkpath("tiny"));
    const QByteArray allOnes = imageWithAllOnesCrc();
    QCOMPARE(allOnes.size(), 2048);
    QVERIFY(writeFile(path("all-ones.bin"), allOnes));
}

void TestCliCommands::commandsOnOneAttach_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("net");
    QTest::addColumn<bool>("tinyDisk");      // the folder "tiny" is a tmpfs of 1 MiB for this run
    QTest::addColumn<QStringList>("args");   // "HEAD.*" stands for the box's first kHeadSize flash bytes
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("requests");   // after attach (1) and Ping (4)
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString other = path("other.bin"), big = path("big.bin"), nand = path("nand.nfi");

    QTest::newRow("verify holds, verify differs, flash never sent")
        << "KX210" << QStringList{} << false << false << QStringList{"--yes", "verify", "HEAD.bin", "verify", other, "flash", path("small.bin")}
        << 8 << "7*2" << "flash holds the image" << "flash differs from the image";
    QTest::newRow("verify over UDP, name case ignored")
        << "KX4000" << QStringList{} << true << false << QStringList{"verify", "HEAD.IMG"} << 0 << "7"
        << "flash holds the image" << "";
    QTest::newRow("verify without an answer") << "KX210" << QStringList{"--fail", "7"} << false << false
                                              << QStringList{"verify", "HEAD.bin"} << 1 << "7" << "" << "no CRC from the box";
    QTest::newRow("too big, checked before the first command")
        << "KX210" << QStringList{} << false << false << QStringList{"verify", "HEAD.bin", "verify", big} << 1 << "" << ""
        << "file to big!";
    QTest::newRow("wrong kind of image") << "KX23xx" << QStringList{} << false << false
                                         << QStringList{"verify", "HEAD.bin", "verify", nand} << 2 << "" << ""
                                         << "nand.nfi is not an image for the KX23xx";
    QTest::newRow("wrong kind with --force") << "KX23xx" << QStringList{} << false << false
                                             << QStringList{"--force", "verify", "HEAD.nfi"} << 0 << "7"
                                             << "flash holds the image" << "";
    QTest::newRow("erase not offered on KX4020") << "KX4020" << QStringList{} << false << false
                                                 << QStringList{"--yes", "flash", nand, "erase"} << 2 << "" << ""
                                                 << "erase is not offered on KX4020";
    QTest::newRow("second stage not offered on KX210")
        << "KX210" << QStringList{} << false << false << QStringList{"--yes", "verify", "HEAD.bin", "restore-2nd-stage"} << 2
        << "" << "" << "restore-2nd-stage is not offered on KX210";
    const QString small = path("small.bin");
    QTest::newRow("flash, then verify it") << "KX210" << QStringList{} << false << false
                                           << QStringList{"--yes", "flash", small, "verify", small} << 0
                                           << "5*256 7 10*3 8 9 7 8 7" << "Box was flashed successfully" << "";
    QTest::newRow("a failed copy stops the list") << "KX210" << QStringList{"--fail", "9"} << false << false
                                                  << QStringList{"flash", small, "verify", small} << 1
                                                  << "5*256 7 10*3 8 9" << "answered: no"
                                                  << "ERROR, flash-copy failed (RC=-1)";
    // The box falls back to its boot code after the 50th request: nothing more
    // is sent, the flash is said untouched, and the job's row gives exit 1.
    QTest::newRow("a restart during the upload stops the list")
        << "KX210" << QStringList{"--reboot-after", "50"} << false << false << QStringList{"flash", small, "verify", small}
        << 1 << "5*48" << "" << "Its flash was not touched. Switch the box off and on and run the job again.";
    QTest::newRow("a failed backup stops the list") << "KX210" << QStringList{"--fail", "6"} << false << false
                                                    << QStringList{"backup", path("kept.bin"), "flash", small} << 1
                                                    << "6" << "ERROR while downloading image from box!!"
                                                    << "Error while creating Backup";
    // The box answers a CRC of all ones as -1, as it answers a failed calccrc32:
    // a second CRC over the range 4 bytes shorter tells them apart.
    const QString allOnes = path("all-ones.bin");
    QTest::newRow("an image whose CRC-32 is all ones flashes and verifies")
        << "KX4000" << QStringList{} << false << false << QStringList{"flash", allOnes, "verify", allOnes} << 0
        << "5*2 7*2 10*3 8 9 7*4" << "flash holds the image" << "";
    QTest::newRow("that image never passes a box whose calccrc32 fails")
        << "KX4000" << QStringList{"--fail", "7"} << false << false << QStringList{"flash", allOnes} << 1 << "5*2 7*2"
        << "" << "ERROR while getting memCRC32 from box!!";
    QTest::newRow("whole erase") << "SOLAN318" << QStringList{} << false << false << QStringList{"--yes", "erase"} << 0
                                 << "10*3 8" << "OK, flash erased" << "";
    QTest::newRow("whole erase refused by the box") << "SOLAN318" << QStringList{"--fail", "8"} << false << false
                                                    << QStringList{"--yes", "erase"} << 1 << "10*3 8" << ""
                                                    << "morvaup-cli: erase failed: ";
    QTest::newRow("second stage restored") << "KX4020" << QStringList{} << false << false
                                           << QStringList{"--yes", "restore-2nd-stage"} << 0 << "5*85 7 9"
                                           << "Box was flashed successfully" << "";
    QTest::newRow("backup over UDP, then verify") << "KX4000" << QStringList{} << true << false
                                                  << QStringList{"backup", path("saved.bin"), "verify", "HEAD.bin"} << 0
                                                  << "6 7*2" << "Backup saved" << "";
    QTest::newRow("backup onto a full disk") << "KX23xx" << QStringList{} << true << true
                                             << QStringList{"backup", path("tiny/saved.bin"), "verify", "HEAD.bin"} << 6
                                             << "6 7" << "Could not write the backup file" << "Error while creating Backup";
}

void TestCliCommands::commandsOnOneAttach()
{
    QFETCH(QString, model);
    QFETCH(QStringList, simArgs);
    QFETCH(bool, net);
    QFETCH(bool, tinyDisk);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, requests);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const QStringList wrapper = tinyDisk ? onTinyDisk(path("tiny")) : QStringList{};
    if (const QString why = wrapperUnavailable(wrapper); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    const QString flash = path(tag + ".flash"), trace = path(tag + ".trace"), log = path(tag + ".log");
    SimProcess sim;
    const QStringList simOptions = QStringList{"--model", model, "--flash-file", flash, "--trace", trace} + simArgs;
    MORVABOX_START_SIM(sim, (simOptions));
    // The images named HEAD.* hold what the box's flash begins with.
    for (QString &arg : args)
        if (arg.startsWith("HEAD.")) {
            QVERIFY(writeFile(path(arg), readFile(flash, kHeadSize)));
            arg = path(arg);
        }
    QStringList options{"--port", sim.ptyPath, "--wait-box", "20", "--lang", "ENG", "--log", log};
    if (net)
        options << "--net" << "--pc-ip" << "127.0.0.1" << "--box-ip" << sim.boxIp;   // the PC address must be listed as its own
    const CliRun r = runCli(options + args, 60000, wrapper);
    sim.stop();
    const QString all = r.out + r.err;
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + all));
    QVERIFY2(r.out.contains("Box attached and ready"), qPrintable(all));
    QCOMPARE(requestsIn(trace), (QStringList{"1", "4"} + QStringList{requests}).join(' ').trimmed());
    QVERIFY2(r.out.contains(out), qPrintable(all));
    QVERIFY2(r.err.contains(err), qPrintable(all));
    // Only a run with a box address has one to probe.
    QVERIFY2(r.out.contains("probing box IP...") == net, qPrintable(r.out));
    // A pipe's progress lines: a run that succeeded ends each bar at 100 %
    // (the backup's last block shown lies short of its end).
    const QStringList progress = r.out.split('\n').filter(QRegularExpression("^progress: "));
    if (code == 0 && !progress.isEmpty())
        QCOMPARE(progress.last(), QStringLiteral("progress: 100%"));
    for (qsizetype i = args.indexOf("backup"); i >= 0 && code != 0 && !tinyDisk; i = args.indexOf("backup", i + 1))
        QVERIFY2(!QFileInfo::exists(args[i + 1]), "a failed backup leaves no file");

    // --log: every line printed, in the order printed on each stream, dated,
    // between the record's own header and footer.
    int undated = -1;
    QStringList logged = recordLines(readFile(log), &undated);
    QCOMPARE(undated, 0);
    logged.removeIf(recordOwnLine);
    const QStringList printed = all.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(logged.size(), printed.size());
    for (const QString &line : printed)
        QVERIFY2(logged.contains(line), qPrintable(line));
}

// The --log file stops taking lines in the middle of a flash (its size limit
// reached, as on a full disk): the flash runs to its end, the warning comes
// once, the verify after it is skipped, and the run ends with exit 6.
void TestCliCommands::logFailsDuringAFlash()
{
    const QString flash = path("log-fails.flash"), trace = path("log-fails.trace"), log = path("log-fails.log");
    SimProcess sim;
    // Erase and copy take a while: the log fails well before the flash ends.
    MORVABOX_START_SIM(sim, (QStringList{"--model", "KX210", "--flash-file", flash, "--trace", trace,
                                         "--erase-ms", "400", "--copy-ms", "400"}));
    QProcess run;
    run.start(QStringLiteral(MORVAUP_CLI), {"--port", sim.ptyPath, "--wait-box", "20", "--lang", "ENG", "--yes", "--log", log,
                                            "flash", path("small.bin"), "verify", path("small.bin")});
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("Uploading file to box...") && run.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        run.waitForReadyRead(100);
        out += run.readAllStandardOutput();
    }
    QVERIFY2(out.contains("Uploading file to box..."), out.constData());
    // From here on no write may make the log longer than it is.
    const rlimit limit{rlim_t(QFileInfo(log).size()), rlim_t(QFileInfo(log).size())};
    QVERIFY(::prlimit(pid_t(run.processId()), RLIMIT_FSIZE, &limit, nullptr) == 0);
    QVERIFY(run.waitForFinished(60000));
    out += run.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    sim.stop();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 6, qPrintable(err));
    QVERIFY2(out.contains("Box was flashed successfully"), out.constData());
    QCOMPARE(err.count("cannot be written"), 1);
    QVERIFY2(err.contains(log) && err.contains("the commands after it are skipped"), qPrintable(err));
    QCOMPARE(requestsIn(trace), QStringLiteral("1 4 5*256 7 10*3 8 9 7 8"));   // the flash whole, no verify
    QCOMPARE(readFile(flash, 0x40000), readFile(path("small.bin")));
}

// Three runs append their records to one --log file: a ping, a flash (each
// on a box just switched on) and a run refused for a missing image. Each
// record is its header (a rule line, version, command line, port, transport,
// the images with size and CRC-32), the model once the box named it, the
// printed lines, and its footer (result, exit status, elapsed time); every
// line is dated.
void TestCliCommands::serviceRecordOfThreeRuns()
{
    const QString log = path("three runs.log"), small = path("small.bin"), missing = path("no-such.bin");
    QStringList printed;   // every run's output
    const QList<QStringList> commands{{"ping"}, {"--yes", "flash", small}, {"flash", missing}};
    const QList<int> codes{0, 0, 6};
    QString port;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--flash-file", path(QStringLiteral("three-%1.flash").arg(i))}));
        port = sim.ptyPath;
        const CliRun r = runCli(QStringList{"--port", port, "--wait-box", "20", "--lang", "ENG", "--log", log} + commands[i]);
        sim.stop();
        QVERIFY2(r.code == codes[i], qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
        printed << r.out.split('\n', Qt::SkipEmptyParts) << r.err.split('\n', Qt::SkipEmptyParts);
    }
    int undated = -1;
    const QStringList lines = recordLines(readFile(log), &undated);
    QCOMPARE(undated, 0);

    // The runs, each from its rule line on.
    QList<QStringList> runs;
    for (const QString &line : lines) {
        if (QRegularExpression("^={20,}$").match(line).hasMatch())
            runs.append(QStringList());
        else if (!runs.isEmpty())
            runs.last() << line;
    }
    QCOMPARE(runs.size(), 3);
    QCOMPARE(lines.first(), QString(60, '='));
    const QString imageLine = QString::asprintf("image: %s, 262144 bytes, CRC-32 0x%08X", qPrintable(small),
                                                crcRegister(readFile(small)));
    const QList<QStringList> headers{
        {"command: " + QString(MORVAUP_CLI) + " --port " + port + " --wait-box 20 --lang ENG --log '" + log + "' ping"},
        {imageLine},
        {"image: " + missing + ", cannot be read ("},
    };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QStringList &run = runs[i];
        const QString all = run.join('\n');
        QVERIFY2(run.size() > 7, qPrintable(all));
        QVERIFY2(run[0].startsWith("version: morvaup-cli "), qPrintable(all));
        QVERIFY2(run[1].startsWith("command: ") && run[1].endsWith(commands[i].last()), qPrintable(all));
        QVERIFY2(run[2].startsWith("port: /"), qPrintable(all));
        QCOMPARE(run[3], QStringLiteral("transport: serial"));
        for (const QString &expected : headers[i])
            QVERIFY2(all.contains(expected), qPrintable(expected + "\n" + all));
        // The model once the box named it; a refused run never reached a box.
        QCOMPARE(run.contains("model: KX210"), codes[i] == 0);
        // The footer closes the run.
        const QStringList footer = run.mid(run.size() - 3);
        QCOMPARE(footer[0].section(' ', 0, 1), codes[i] == 0 ? QStringLiteral("result: ok") : QStringLiteral("result: failed"));
        QCOMPARE(footer[1], QStringLiteral("exit status: %1").arg(codes[i]));
        QVERIFY2(QRegularExpression("^elapsed: \\d+\\.\\d{3} s$").match(footer[2]).hasMatch(), qPrintable(footer[2]));
    }
    // The first run's whole command line, quoted as a shell reads it back
    // (the log's name has a blank).
    QVERIFY2(runs[0][1] == headers[0][0], qPrintable(runs[0][1]));
    QVERIFY2(runs[2].at(runs[2].size() - 3).contains("(image " + missing + " does not exist"), qPrintable(runs[2].join('\n')));
    // Every printed line is in the record.
    for (const QString &line : printed)
        QVERIFY2(lines.contains(line), qPrintable(line));
}

// Two command lines, two simulated boxes, at the same time over their serial
// lines: nothing one run holds (files, sockets, ports) may disturb the other.
void TestCliCommands::twoBoxesFlashedAtOnce()
{
    SimProcess boxes[2];
    QProcess runs[2];
    const char *models[2] = {"KX210", "KX4000"};
    for (int i = 0; i < 2; ++i) {
        const QStringList simOptions{"--model", models[i], "--trace", path(QStringLiteral("two-%1.trace").arg(i))};
        MORVABOX_START_SIM(boxes[i], (simOptions));
    }
    for (int i = 0; i < 2; ++i)
        runs[i].start(QStringLiteral(MORVAUP_CLI), {"--port", boxes[i].ptyPath, "--wait-box", "20", "--lang", "ENG", "--yes",
                                                    "flash", path("small.bin"), "verify", path("small.bin")});
    for (int i = 0; i < 2; ++i) {
        QVERIFY(runs[i].waitForFinished(60000));
        QVERIFY2(runs[i].exitCode() == 0, runs[i].readAllStandardError().constData());
        boxes[i].stop();
        QCOMPARE(requestsIn(path(QStringLiteral("two-%1.trace").arg(i))), QStringLiteral("1 4 5*256 7 10*3 8 9 7 8 7"));
    }
}

// A run leaves the box's loader running (a real box does not see the port
// close): the next run finds no banner, and its message says what to do. A
// loader that was never attached still sends discover frames, which the
// message names. Switching the box off and on is the cure.
void TestCliCommands::secondRunMeetsARunningLoader_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("firstCode");     // of the first run, and of the run after the power cycle
    QTest::addColumn<QString>("says");      // the second run, on stderr
    QTest::addColumn<QString>("requests");  // what the box received in all three runs
    QTest::newRow("after a clean run") << QStringList{} << 0
                                       << "a box still running its flash-loader from an earlier run must be switched off and on"
                                       << "1 4 1 4";
    // Every frame to the box is lost: the attach fails and the loader goes on announcing itself.
    QTest::newRow("after a failed attach") << QStringList{"--drop", "1:in"} << 1
                                           << "but a flash-loader's discover frames: the box still runs its loader"
                                           << "1*14";   // seven attach frames each from the first and the third run
}

void TestCliCommands::secondRunMeetsARunningLoader()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, firstCode);
    QFETCH(QString, says);
    QFETCH(QString, requests);
    const QString trace = path(QStringLiteral("kept-%1.trace").arg(firstCode));
    SimProcess sim;
    const QStringList simOptions = QStringList{"--model", "KX210", "--keep-loader", "--trace", trace} + simArgs;
    MORVABOX_START_SIM(sim, (simOptions));
    const QStringList run{"--port", sim.ptyPath, "--lang", "ENG", "ping"};
    const CliRun first = runCli(run + QStringList{"--wait-box", "20"});
    QVERIFY2(first.code == firstCode, qPrintable(QString::number(first.code) + "\n" + first.out + first.err));

    const CliRun second = runCli(run + QStringList{"--wait-box", "3"});
    QVERIFY2(second.code == 4, qPrintable(QString::number(second.code) + "\n" + second.out + second.err));
    QVERIFY2(second.err.contains(says), qPrintable(second.err));

    sim.powerCycle();
    const CliRun third = runCli(run + QStringList{"--wait-box", "20"});
    QVERIFY2(third.code == firstCode && third.out.contains("Boxtype: KX210"), qPrintable(third.out + third.err));
    sim.stop();
    QCOMPARE(requestsIn(trace), requests);
}

QTEST_GUILESS_MAIN(TestCliCommands)
#include "test_cli_commands.moc"
