// morvaup-cli bench BENCHFILE running its boxes: simulated boxes as
// processes, over the serial line and in network mode through one PC address
// (127.0.0.1, each box on a loopback address of its own). Several boxes
// flashed and verified at once, each flash file byte for byte; one box
// failing among healthy ones; SIGTERM during a flash; datagrams from outside
// the bench while the boxes flash; the failed slots run again with the
// printed --only command. Every events line parses, the bench's events frame
// the boxes', and each box's events hold as a lone run's do.
#include "cli/bench_events.h"
#include "cli/cli_run.h"
#include "cli/event_lines.h"
#include "common/process_table.h"
#include "common/sim_process.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kImageSize = 0x40000;   // two flash blocks
constexpr int kBoxFailed = 7;
constexpr int kForeignDatagrams = 50;    // from each of two senders outside the bench
const QString kPcIp = QStringLiteral("127.0.0.1");
// Every frame a box sends held this long: a flash takes seconds, time for a
// signal or foreign datagrams to land in it.
const QString kSlowBoxMs = QStringLiteral("5");
// Per 128 KiB block: an erase long enough for a signal sent as it begins to land in it.
const QString kEraseMs = QStringLiteral("700");
const QStringList kSlots{"A", "B", "C"};

// Of `children`, the run of box `slot` (its hidden option names the slot).
pid_t runOf(const QList<pid_t> &children, const QString &slot)
{
    for (const pid_t child : children) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QStringLiteral("\"slot\":\"%1\"").arg(slot).toUtf8()))
            return child;
    }
    return 0;
}

} // namespace

class TestCliBenchRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(path("new.bin"), testImage(kImageSize)));
    }
    void init()
    {
        QString simPath, why;
        if (!SimProcess::available(&simPath, &why))
            QSKIP(qPrintable(why));
    }
    void boxesRunTogether_data();
    void boxesRunTogether();
    void stopDuringAFlash_data();
    void stopDuringAFlash();
    void failedSlotsRunAgain();
    void ctrlCReachesTheBenchAlone();

private:
    // Starts one simulator per entry of `faults` (its extra arguments) and
    // writes a bench file with a line per box: flash and verify new.bin.
    void startBench(bool net, const QList<QStringList> &faults, const QString &tag);
    // `answer` the erase after the copy's: --yes (a long erase) or --no.
    QStringList benchArgs(bool net, const QString &answer = QStringLiteral("--yes")) const;

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<SimProcess>> m_sims;
    QString m_bench, m_events;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString flashFile(const QString &tag, int box) const { return path(QStringLiteral("%1-%2.flash").arg(tag).arg(box)); }
    QByteArray flashOf(const QString &tag, int box) const
    {
        QFile f(flashFile(tag, box));
        return f.open(QIODevice::ReadOnly) ? f.read(kImageSize) : QByteArray();
    }
};

void TestCliBenchRun::startBench(bool net, const QList<QStringList> &faults, const QString &tag)
{
    m_sims.clear();
    QString simPath, why;
    QVERIFY2(SimProcess::available(&simPath, &why), "init() skips the test then");
    QByteArray text = "# slot port box-ip commands\n";
    for (qsizetype i = 0; i < faults.size(); ++i) {
        m_sims.push_back(std::make_unique<SimProcess>());
        SimProcess &sim = *m_sims.back();
        // KX4000 takes the network without echoes before its Ping.
        MORVABOX_START_SIM(sim, (QStringList{"--model", net ? "KX4000" : "KX210", "--flash-file", flashFile(tag, int(i))}
                                 + faults[i]));
        text += QStringLiteral("%1 %2 %3 flash new.bin verify new.bin\n")
                    .arg(kSlots[i], sim.ptyPath, net ? sim.boxIp : QStringLiteral("-")).toUtf8();
    }
    m_bench = path(tag + ".bench");
    m_events = path(tag + ".jsonl");
    QVERIFY(writeFile(m_bench, text));
}

QStringList TestCliBenchRun::benchArgs(bool net, const QString &answer) const
{
    QStringList args{"--lang", "ENG", answer, "--wait-box", "20", "--events", m_events};
    if (net)
        args << "--pc-ip" << kPcIp;
    return args << "bench" << m_bench;
}

void TestCliBenchRun::boxesRunTogether_data()
{
    QTest::addColumn<bool>("net");
    QTest::addColumn<QList<QStringList>>("faults");   // per box, the simulator's extra arguments
    QTest::addColumn<bool>("foreign");                 // datagrams from outside the bench during the flash
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("exits");             // per box, its box-end's exit
    const QStringList healthy{"--delay", kSlowBoxMs};
    const QStringList copyFails{"--fail", "9"};
    for (const bool net : {false, true}) {
        const char *link = net ? "network" : "serial";
        QTest::addRow("%s: three boxes flashed and verified", link)
            << net << QList<QStringList>{healthy, healthy, healthy} << false << 0 << QList<int>{0, 0, 0};
        QTest::addRow("%s: one box fails among healthy ones", link)
            << net << QList<QStringList>{healthy, copyFails, healthy} << false << kBoxFailed << QList<int>{0, 1, 0};
    }
    QTest::newRow("network: datagrams from outside the bench while the boxes flash")
        << true << QList<QStringList>{healthy, healthy} << true << 0 << QList<int>{0, 0};
}

void TestCliBenchRun::boxesRunTogether()
{
    QFETCH(bool, net);
    QFETCH(QList<QStringList>, faults);
    QFETCH(bool, foreign);
    QFETCH(int, code);
    QFETCH(QList<int>, exits);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    startBench(net, faults, tag);
    if (QTest::currentTestFailed())
        return;
    const QString logs = path(tag + "-logs");
    QVERIFY(QDir().mkpath(logs));
    LiveRun run;
    run.start(QStringList{"--log-dir", logs} + benchArgs(net));
    if (foreign) {
        QVERIFY2(run.waitUntil([&] { return readFile(m_events).contains("\"step\":\"upload\""); }), qPrintable(run.all()));
        // Another program on a loopback address of its own, and one on the
        // first box's address but not its port 19288.
        QUdpSocket elsewhere, boxAddress;
        QVERIFY(elsewhere.bind(QHostAddress("127.0.0.77"), 0));
        QVERIFY(boxAddress.bind(QHostAddress(m_sims.front()->boxIp), 0));
        const QByteArray junk("\x00\x00\x00\x10 not a frame", 16);
        for (int i = 0; i < kForeignDatagrams; ++i) {
            QCOMPARE(elsewhere.writeDatagram(junk, QHostAddress(kPcIp), 19288), qint64(junk.size()));
            QCOMPARE(boxAddress.writeDatagram(junk, QHostAddress(kPcIp), 19288), qint64(junk.size()));
        }
    }
    const int exitStatus = run.finish();
    for (const auto &sim : m_sims)
        sim->stop();
    QVERIFY2(exitStatus == code, qPrintable(QString::number(exitStatus) + "\n" + run.all()));

    QString problem;
    const QList<QJsonObject> events = parseLines(readFile(m_events), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = checkBenchFrame(events, int(faults.size()), code);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (qsizetype i = 0; i < faults.size(); ++i) {
        const QList<QJsonObject> box = eventsOf(events, kSlots[i]);
        problem = checkEvents(box, kSlots[i], exits[i]);
        QVERIFY2(problem.isEmpty(), qPrintable(kSlots[i] + ": " + problem));
        // The words as the bench file has them, the box's own address.
        QCOMPARE(box.first().value("commands").toVariant().toStringList(),
                 (QStringList{"flash", "new.bin", "verify", "new.bin"}));
        QCOMPARE(box.first().value("box_ip"), net ? QJsonValue(m_sims[size_t(i)]->boxIp) : QJsonValue(QJsonValue::Null));
        if (exits[i] == 0)
            QVERIFY2(flashOf(tag, int(i)) == readFile(path("new.bin")), qPrintable(kSlots[i] + " flash differs"));
        // Each box's record in its own log, as --log writes it.
        const QByteArray record = readFile(QDir(logs).filePath(kSlots[i] + ".log"));
        QVERIFY2(record.contains("status: Box attached and ready") && !record.contains("| "), record.constData());
        int undated = -1;
        const QStringList lines = recordLines(record, &undated);
        QCOMPARE(undated, 0);
        QVERIFY2(lines.size() > 3 && lines.first().startsWith("=====") && lines[1].startsWith("version: morvaup-cli "),
                 record.constData());
        QCOMPARE(lines[lines.size() - 2], QStringLiteral("exit status: %1").arg(exits[i]));
    }
    const QString human = QString::fromUtf8(run.out);
    // Through a pipe each box's lines carry its slot; the summary ends it.
    for (qsizetype i = 0; i < faults.size(); ++i)
        QVERIFY2(human.contains(kSlots[i] + "| status: Box attached and ready"), qPrintable(human));
    QVERIFY2(human.contains(QRegularExpression("\nSlot +Port +Model +Hardware address +Result +Exit +Seconds +Reason\n")),
             qPrintable(human));
    if (foreign)
        QVERIFY2(run.err.contains(QStringLiteral("the relay ignored %1 datagram(s)").arg(2 * kForeignDatagrams).toUtf8()),
                 qPrintable(run.all()));
    QVERIFY2(!human.contains("ignoring datagram"), qPrintable(human));
}

void TestCliBenchRun::stopDuringAFlash_data()
{
    QTest::addColumn<bool>("net");
    QTest::addColumn<bool>("killBox");   // SIGKILL to box A's run instead of SIGTERM to the bench
    QTest::newRow("serial: SIGTERM to the bench") << false << false;
    QTest::newRow("network: SIGTERM to the bench") << true << false;
    QTest::newRow("serial: box A's run killed") << false << true;
}

// SIGTERM once every box uploads its image: each box ends with 130 and
// "stopped", the bench with 130 last, and no child is left. A box's run that
// is killed instead gets its box-end from the bench (128 + 9, naming the
// signal) and takes no other box with it.
void TestCliBenchRun::stopDuringAFlash()
{
    QFETCH(bool, net);
    QFETCH(bool, killBox);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    startBench(net, {{"--delay", kSlowBoxMs}, {"--delay", kSlowBoxMs}}, tag);
    if (QTest::currentTestFailed())
        return;
    LiveRun run;
    run.start(benchArgs(net));
    static const QRegularExpression uploadA("\"slot\":\"A\",\"step\":\"upload\""), uploadB("\"slot\":\"B\",\"step\":\"upload\"");
    QVERIFY2(run.waitUntil([&] {
                 const QString text = QString::fromUtf8(readFile(m_events));
                 return text.contains(uploadA) && text.contains(uploadB);
             }),
             qPrintable(run.all()));
    const QList<pid_t> children = childrenOf(run.process.processId());
    QCOMPARE(children.size(), 2);
    const pid_t boxA = runOf(children, "A");
    QVERIFY(boxA > 0);
    if (killBox)
        ::kill(boxA, SIGKILL);
    else
        run.signal(SIGTERM);
    const int exitStatus = run.finish();
    for (const auto &sim : m_sims)
        sim->stop();
    const int code = killBox ? kBoxFailed : kStopped;
    QVERIFY2(exitStatus == code, qPrintable(QString::number(exitStatus) + "\n" + run.all()));
    for (const pid_t child : children)
        QVERIFY2(::kill(child, 0) != 0 && errno == ESRCH, qPrintable(QStringLiteral("child %1 is left").arg(child)));

    QString problem;
    const QList<QJsonObject> events = parseLines(readFile(m_events), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = checkBenchFrame(events, 2, code);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    constexpr int kKilled = 128 + SIGKILL;
    for (const QString &slot : {QStringLiteral("A"), QStringLiteral("B")}) {
        const int boxExit = !killBox ? kStopped : slot == "A" ? kKilled : 0;
        problem = checkEvents(eventsOf(events, slot), slot, boxExit);
        QVERIFY2(problem.isEmpty(), qPrintable(slot + ": " + problem));
    }
    if (killBox)
        QVERIFY2(eventsOf(events, "A").last().value("reason").toString().contains("SIGKILL"), qPrintable(run.all()));
}

// A bench with a failing box names the command that runs it alone again;
// run once the box is mended, it runs that slot only.
void TestCliBenchRun::failedSlotsRunAgain()
{
    startBench(false, {{}, {"--fail", "9"}}, "again");
    if (QTest::currentTestFailed())
        return;
    const CliRun first = runCli(benchArgs(false), LiveRun::kLimitMs);
    QVERIFY2(first.code == kBoxFailed, qPrintable(QString::number(first.code) + "\n" + first.out + first.err));
    const QStringList lines = first.out.split('\n');
    const qsizetype intro = lines.indexOf("Run the failed boxes again with:");
    QVERIFY2(intro >= 0 && intro + 1 < lines.size(), qPrintable(first.out));
    const QString command = lines[intro + 1];
    QVERIFY2(command.contains(" --only B ") && !command.contains(QRegularExpression("--only \\S*A")), qPrintable(command));

    // Box B mended: a healthy box on a port of its own; box A's line stays as it was.
    SimProcess mended;
    MORVABOX_START_SIM(mended, (QStringList{"--model", "KX210", "--flash-file", path("again-mended.flash")}));
    QByteArray text = readFile(m_bench);
    text.replace(m_sims[1]->ptyPath.toUtf8() + " ", mended.ptyPath.toUtf8() + " ");
    QVERIFY(writeFile(m_bench, text));
    QProcess again;
    again.start("sh", {"-c", command});
    QVERIFY(again.waitForFinished(LiveRun::kLimitMs));
    mended.stop();
    QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0,
             qPrintable(QString::number(again.exitCode()) + "\n" + again.readAll()));
    QString problem;
    const QList<QJsonObject> events = parseLines(readFile(m_events), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = checkBenchFrame(events, 1, 0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(eventsOf(events, "A").isEmpty());
    problem = checkEvents(eventsOf(events, "B"), "B", 0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QFile flash(path("again-mended.flash"));
    QVERIFY(flash.open(QIODevice::ReadOnly));
    QVERIFY(flash.read(kImageSize) == readFile(path("new.bin")));
}

// Ctrl+C on a terminal signals the whole foreground process group. The
// boxes' runs are in groups of their own, so each gets the one SIGINT the
// bench passes on: inside the write phase that lets the flash finish (a
// second one would stop it half-written).
void TestCliBenchRun::ctrlCReachesTheBenchAlone()
{
    startBench(false, {{"--erase-ms", kEraseMs}, {"--erase-ms", kEraseMs}}, "ctrl-c");
    if (QTest::currentTestFailed())
        return;
    LiveRun run;
    // The bench leads a group of its own, as a shell's foreground job does.
    run.process.setChildProcessModifier([] { ::setpgid(0, 0); });
    run.start(benchArgs(false, "--no"));
    QVERIFY2(run.waitUntil([&] {
                 return run.out.contains("A| status: erasing flash...") && run.out.contains("B| status: erasing flash...");
             }),
             qPrintable(run.all()));
    QVERIFY(::kill(-pid_t(run.process.processId()), SIGINT) == 0);
    const int exitStatus = run.finish();
    for (const auto &sim : m_sims)
        sim->stop();
    QVERIFY2(exitStatus == kStopped, qPrintable(QString::number(exitStatus) + "\n" + run.all()));
    const QString human = run.all();
    for (int box = 0; box < 2; ++box) {
        // Each box's stop line on stderr, where it is alone.
        QVERIFY2(QString::fromUtf8(run.err).contains(kSlots[box] + "| morvaup-cli: SIGINT: the flash is being written"),
                 qPrintable(human));
        QVERIFY2(flashOf("ctrl-c", box) == readFile(path("new.bin")), qPrintable(kSlots[box] + " flash differs\n" + human));
    }
    QVERIFY2(!human.contains("partly written"), qPrintable(human));
    QString problem;
    const QList<QJsonObject> events = parseLines(readFile(m_events), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2((problem = checkBenchFrame(events, 2, kStopped)).isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestCliBenchRun)
#include "test_cli_bench_run.moc"
