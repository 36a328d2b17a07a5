// morvaup-cli --events FILE on a lone run, against the simulated box as a
// process, over the serial line and the network: every line is a JSON
// object, the events come in the order and with the fields and types a
// reader relies on, every box-start has exactly one box-end, and the exit
// values are the process's. A refused run writes no event and leaves the
// events file as it was; `--events -` leaves stdout to the events alone.
#include "cli/cli_run.h"
#include "cli/event_lines.h"
#include "common/sim_process.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

constexpr qint64 kImageSize = 0x40000;   // two flash blocks
// Every frame the box sends held this long: the upload of kImageSize takes
// seconds, time for a signal to land in it and for the progress bar to move
// many times within a second.
const QString kSlowBoxMs = QStringLiteral("5");

} // namespace

class TestCliEvents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(path("new.bin"), testImage(kImageSize)));
    }
    void eventsOfARun_data();
    void eventsOfARun();
    void refusedRunWritesNoEvent_data();
    void refusedRunWritesNoEvent();
    void eventsFileFailsDuringAFlash();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCliEvents::eventsOfARun_data()
{
    QTest::addColumn<bool>("net");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("toStdout");   // --events -
    QTest::addColumn<bool>("stop");       // SIGTERM once the upload's progress is out
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("digest");  // a pattern of digest()
    const QString image = path("new.bin");
    for (const bool net : {false, true}) {
        const char *link = net ? "network" : "serial";
        // KX4000 takes the network without echoes before its Ping.
        const QString model = net ? "KX4000" : "KX210";
        QTest::addRow("%s: flash, verify", link)
            << net << model << QStringList{"--delay", kSlowBoxMs} << QStringList{"flash", image, "verify", image} << false << false << 0
            << "^start attached flash\\{ upload check (erase )?copy check (erase )?\\}0 verify\\{ check \\}0 end0$";
        QTest::addRow("%s: backup, events on stdout", link)
            << net << model << QStringList{} << QStringList{"backup", path(QStringLiteral("%1.bak").arg(link))} << true
            << false << 0 << "^start attached backup\\{ download check \\}0 end0$";
        QTest::addRow("%s: the copy fails, verify skipped", link)
            << net << model << QStringList{"--fail", "9"} << QStringList{"flash", image, "verify", image} << false << false
            << 1 << "^start attached flash\\{ upload check (erase )?\\}1 end1$";
        QTest::addRow("%s: no box", link) << net << model << QStringList{"--power-on-delay", "60000"}
                                          << QStringList{"ping"} << false << false << 4 << "^start end4$";
        QTest::addRow("%s: SIGTERM during a flash", link)
            << net << model << QStringList{"--delay", kSlowBoxMs} << QStringList{"flash", image, "verify", image} << false
            << true << kStopped << "^start attached flash\\{ [a-z ]*\\}130 end130$";
    }
}

void TestCliEvents::eventsOfARun()
{
    QFETCH(bool, net);
    QFETCH(QString, model);
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, commands);
    QFETCH(bool, toStdout);
    QFETCH(bool, stop);
    QFETCH(int, code);
    QFETCH(QString, digest);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    const QString events = path(tag + ".jsonl");
    SimProcess sim;
    MORVABOX_START_SIM(sim, (QStringList{"--model", model, "--flash-file", path(tag + ".flash")} + simArgs));

    QStringList args{"--port", sim.ptyPath, "--wait-box", code == 4 ? "2" : "20", "--lang", "ENG", "--yes",
                     "--events", toStdout ? "-" : events};
    if (net)
        args << "--net" << "--pc-ip" << "127.0.0.1" << "--box-ip" << sim.boxIp;   // the PC address must be one of its own
    LiveRun run;
    run.start(args + commands);
    if (stop) {
        QVERIFY2(run.waitUntil([&] { return readFile(events).contains("\"step\":\"upload\""); }), qPrintable(run.all()));
        run.signal(SIGTERM);
    }
    const int exitStatus = run.finish();
    sim.stop();
    QVERIFY2(exitStatus == code, qPrintable(QString::number(exitStatus) + "\n" + run.all()));

    QString problem;
    const QList<QJsonObject> lines = parseLines(toStdout ? run.out : readFile(events), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + run.all()));
    problem = checkEvents(lines, sim.ptyPath, exitStatus);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(QRegularExpression(digest).match(::digest(lines)).hasMatch(), qPrintable(::digest(lines)));

    // The box as it was named and as it answered.
    const QJsonObject start = lines.first();
    QCOMPARE(start.value("port").toString(), sim.ptyPath);
    QCOMPARE(start.value("box_ip"), net ? QJsonValue(sim.boxIp) : QJsonValue(QJsonValue::Null));
    QCOMPARE(start.value("commands").toVariant().toStringList(), commands);
    if (lines.size() > 2) {
        // The simulator's hardware address ends in the last three bytes of its address.
        QStringList mac{"02", "4B", "7D"};
        for (const QString &octet : sim.boxIp.split('.').mid(1))
            mac << QStringLiteral("%1").arg(octet.toInt(), 2, 16, QLatin1Char('0')).toUpper();
        QCOMPARE(lines[1].value("model").toString(), model);
        QCOMPARE(lines[1].value("mac").toString(), mac.join('-'));
    }
    for (const QJsonObject &e : lines)
        if (e.value("event") == "command-end" && e.value("command") == "flash" && code == 1)
            QVERIFY2(e.value("reason").toString().contains("flash-copy failed"), qPrintable(e.value("reason").toString()));
    // With --events - the human display went to stderr.
    if (toStdout)
        QVERIFY2(run.err.contains("Backup saved"), qPrintable(run.all()));
    else
        QVERIFY2(!run.out.contains("\"event\""), qPrintable(run.all()));
}

void TestCliEvents::refusedRunWritesNoEvent_data()
{
    QTest::addColumn<QStringList>("args");   // "EVENTS" stands for the events file
    QTest::addColumn<bool>("existing");      // the events file holds the lines of an earlier run
    QTest::addColumn<int>("code");
    const QString missing = path("missing.bin");
    QTest::newRow("an image that is not there") << QStringList{"flash", missing} << false << 6;
    QTest::newRow("an image that is not there, events file kept") << QStringList{"flash", missing} << true << 6;
    QTest::newRow("erase without --yes") << QStringList{"erase"} << true << 2;
    QTest::newRow("the events file is the backup target") << QStringList{"backup", "EVENTS"} << true << 2;
    QTest::newRow("the box address is the PC's own")
        << QStringList{"--net", "--pc-ip", "127.0.0.1", "--box-ip", "127.0.0.1", "ping"} << true << 5;
    QTest::newRow("the events file's folder is not there")
        << QStringList{"--events", path("no-folder/events.jsonl"), "ping"} << false << 6;
}

// Refused before the port opens: no event, no new events file, an earlier
// one untouched.
void TestCliEvents::refusedRunWritesNoEvent()
{
    QFETCH(QStringList, args);
    QFETCH(bool, existing);
    QFETCH(int, code);
    const QString events = path("refused.jsonl");
    QFile::remove(events);
    const QByteArray earlier = "{\"event\":\"box-end\"}\n";
    if (existing)
        QVERIFY(writeFile(events, earlier));
    args.replaceInStrings("EVENTS", events);
    const QStringList eventsOption = args.contains("--events") ? QStringList{} : QStringList{"--events", events};
    const CliRun r = runCli(QStringList{"--port", path("no-such-port"), "--lang", "ENG"} + eventsOption + args);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QCOMPARE(QFileInfo::exists(events), existing);
    if (existing)
        QCOMPARE(readFile(events), earlier);
    QVERIFY(!QFileInfo::exists(path("no-folder/events.jsonl")));
}

// The events file stops taking lines during a flash (its size limit reached,
// as on a full disk): the flash runs to its end, the run says so and ends
// with exit 6 rather than as done.
void TestCliEvents::eventsFileFailsDuringAFlash()
{
    const QString events = path("fails.jsonl"), flash = path("fails.flash");
    SimProcess sim;
    MORVABOX_START_SIM(sim, (QStringList{"--model", "KX210", "--flash-file", flash, "--delay", kSlowBoxMs}));
    LiveRun run;
    run.start({"--port", sim.ptyPath, "--wait-box", "20", "--lang", "ENG", "--yes", "--events", events, "flash",
               path("new.bin")});
    QVERIFY2(run.waitUntil([&] { return readFile(events).contains("\"step\":\"upload\""); }), qPrintable(run.all()));
    // From here on no write may make the events file longer than it is.
    const rlimit limit{rlim_t(QFileInfo(events).size()), rlim_t(QFileInfo(events).size())};
    QVERIFY(::prlimit(pid_t(run.process.processId()), RLIMIT_FSIZE, &limit, nullptr) == 0);
    const int code = run.finish();
    sim.stop();
    QVERIFY2(code == 6, qPrintable(QString::number(code) + "\n" + run.all()));
    QVERIFY2(run.out.contains("Box was flashed successfully"), qPrintable(run.all()));
    QVERIFY2(QString::fromUtf8(run.err).contains("the events file " + events + " cannot be written"), qPrintable(run.all()));
    QCOMPARE(readFile(flash).left(kImageSize), readFile(path("new.bin")));
}

QTEST_GUILESS_MAIN(TestCliEvents)
#include "test_cli_events.moc"
