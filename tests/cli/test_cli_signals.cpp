// morvaup-cli stopped by a signal, run as a program against the simulated box
// as a process. Outside a job's write phase a signal stops the run at once;
// inside it the first one waits for the job and a second stops anyway. Each
// run is judged by its exit status, its stderr (and --log file), the box's
// flash file and the backup folder. A closed stdout does not stop a run.
#include "cli/cli_run.h"
#include "common/sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

constexpr qint64 kImageSize = 0x40000;   // two flash blocks
// Per 128 KiB block: the erase lasts long enough that a signal sent when it
// begins lands inside it, and short of the tool's 3 s wait for its progress.
const QString kEraseMs = QStringLiteral("700");
// Every frame the box sends held this long: a backup's download then takes
// far longer than the moment a signal needs to arrive.
const QString kSlowLineMs = QStringLiteral("5");
constexpr int kStopped = 130;

enum Scenario {
    WaitingForBox,   // the box not yet switched on: nothing written
    Backup,          // during a backup's download: nothing written, the older file kept
    Erase,           // during a flash's erase: inside the write phase
    BackupAfterFlash // during a backup after a flash: the flash was written
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString deferredLine(const QString &name)
{
    return QStringLiteral("morvaup-cli: %1: the flash is being written, and stopping now would leave the box unusable. "
                          "The job finishes first, then the run stops and the remaining commands are skipped. "
                          "A second %1 stops at once anyway.\n")
        .arg(name);
}

QString stoppedLine(const QString &name, const QString &consequence)
{
    return QStringLiteral("morvaup-cli: %1: stopped, nothing more is sent to the box.%2\n")
        .arg(name, consequence.isEmpty() ? QString() : QLatin1Char(' ') + consequence);
}

const QString kNotTouched = QStringLiteral("The flash was not touched.");
const QString kPartlyWritten =
    QStringLiteral("The flash is partly written and must be flashed again before the box is switched off.");

} // namespace

class TestCliSignals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(path("new.bin"), testImage(kImageSize)));
    }
    void stops_data();
    void stops();
    void closedStdoutDoesNotStopTheJob();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCliSignals::stops_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("times");   // signals sent, the second once the first was answered
    const struct {
        int number;
        const char *name;
    } signals_[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto &s : signals_) {
        const QString name = QLatin1String(s.name);
        QTest::addRow("%s outside the write phase (backup)", s.name) << s.number << name << int(Backup) << 1;
        QTest::addRow("%s inside the write phase (erase), once", s.name) << s.number << name << int(Erase) << 1;
        QTest::addRow("%s inside the write phase (erase), twice", s.name) << s.number << name << int(Erase) << 2;
    }
    QTest::addRow("SIGTERM before the box is switched on") << int(SIGTERM) << "SIGTERM" << int(WaitingForBox) << 1;
    QTest::addRow("SIGINT after the flash was written") << int(SIGINT) << "SIGINT" << int(BackupAfterFlash) << 1;
}

void TestCliSignals::stops()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(int, scenario);
    QFETCH(int, times);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    const QString flash = path(tag + ".flash"), trace = path(tag + ".trace"), log = path(tag + ".log");
    const QString folder = path(tag + "-backups");
    QVERIFY(QDir().mkpath(folder));
    const QString older = folder + "/box.bin";
    QVERIFY(writeFile(older, "the older backup"));

    QStringList simArgs{"--model", "KX210", "--flash-file", flash, "--trace", trace};
    if (scenario == WaitingForBox)
        simArgs << "--power-on-delay" << QString::number(LiveRun::kLimitMs);
    if (scenario == Backup || scenario == BackupAfterFlash)
        simArgs << "--delay" << kSlowLineMs;
    if (scenario == Erase)
        simArgs << "--erase-ms" << kEraseMs;
    SimProcess sim;
    MORVABOX_START_SIM(sim, (simArgs));
    const QByteArray flashBefore = readFile(flash);
    QVERIFY(!flashBefore.isEmpty());
    const QByteArray image = readFile(path("new.bin"));

    QStringList args{"--port", sim.ptyPath, "--wait-box", "60", "--lang", "ENG", "--log", log, "--no"};
    const QMap<int, QStringList> commands{
        {WaitingForBox, {"ping"}},
        {Backup, {"backup", older}},
        {Erase, {"flash", path("new.bin"), "backup", older}},
        {BackupAfterFlash, {"flash", path("new.bin"), "backup", older}},
    };
    LiveRun run;
    run.start(args + commands[scenario]);
    // Where the signal lands: the step's status line on stdout, or the port's open in the trace.
    const std::function<bool()> landing =
        scenario == WaitingForBox ? std::function<bool()>([&] { return readFile(trace).contains("port opened by the tool"); })
        : scenario == Erase       ? std::function<bool()>([&] { return run.out.contains("status: erasing flash..."); })
                                  : std::function<bool()>([&] { return run.out.contains("downloading image from box..."); });
    QVERIFY2(run.waitUntil(landing), qPrintable(run.all()));
    run.signal(signal);
    if (times == 2) {
        // Once the first block is erased, so that the flash shows the cut.
        QVERIFY2(run.waitUntil([&] {
                     return run.err.contains("A second") && run.out.mid(run.out.indexOf("erasing flash")).contains("progress: 50%");
                 }),
                 qPrintable(run.all()));
        run.signal(signal);
    }
    const int code = run.finish();
    sim.stop();

    QString expectedErr;
    bool flashWhole = false;
    switch (scenario) {
    case WaitingForBox:
    case Backup:
        expectedErr = stoppedLine(name, kNotTouched);
        break;
    case Erase:
        expectedErr = deferredLine(name) + stoppedLine(name, times == 2 ? kPartlyWritten : QString());
        flashWhole = times == 1;
        break;
    case BackupAfterFlash:
        expectedErr = stoppedLine(name, QString());
        flashWhole = true;
        break;
    }
    QVERIFY2(code == kStopped, qPrintable(QString::number(code) + "\n" + run.all()));
    QCOMPARE(QString::fromUtf8(run.err), expectedErr);
    // Every line said on stderr is in the log too.
    const QString logged = QString::fromUtf8(readFile(log));
    for (const QString &line : expectedErr.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(logged.contains(line), qPrintable(line));
    // The record still ends with its footer, naming the request.
    const QStringList record = recordLines(readFile(log));
    QVERIFY2(record.size() > 3, qPrintable(logged));
    QCOMPARE(record.mid(record.size() - 3, 2), (QStringList{"result: stopped (" + name + ")", "exit status: 130"}));

    // The box's flash: untouched, whole, or (a second signal) not what was asked for.
    const QByteArray after = readFile(flash);
    if (scenario == WaitingForBox || scenario == Backup)
        QVERIFY(after == flashBefore);
    else if (flashWhole)
        QVERIFY(after.left(kImageSize) == image);
    else
        QVERIFY(after.left(kImageSize) != image && after != flashBefore);
    QCOMPARE(run.out.contains("Box was flashed successfully"), flashWhole);
    // The older backup kept, nothing else left in its folder: the remaining
    // commands were skipped, an interrupted download leaves no file.
    QCOMPARE(readFile(older), QByteArray("the older backup"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList("box.bin"));
}

// `| grep -m1 ...` closes the pipe as soon as the upload starts: the rest of
// the output is dropped (the log keeps it), the flash goes on to its end and
// the run ends with the job's own status.
void TestCliSignals::closedStdoutDoesNotStopTheJob()
{
    if (QStandardPaths::findExecutable("bash").isEmpty() || QStandardPaths::findExecutable("grep").isEmpty())
        QSKIP("needs bash and grep");
    const QString flash = path("pipe.flash"), log = path("pipe.log");
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--model", "KX210", "--flash-file", flash}));
    QProcess p;
    p.start("bash", {"-c", "\"$0\" \"$@\" | grep -m1 -F 'Uploading file to box...'; exit \"${PIPESTATUS[0]}\"",
                     QStringLiteral(MORVAUP_CLI), "--port", sim.ptyPath, "--wait-box", "20", "--lang", "ENG", "--log",
                     log, "--no", "flash", path("new.bin")});
    QVERIFY(p.waitForFinished(LiveRun::kLimitMs));
    sim.stop();
    const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(QString::number(p.exitCode()) + "\n" + all));
    QVERIFY2(all.contains("Uploading file to box..."), qPrintable(all));
    QVERIFY(readFile(flash).left(kImageSize) == readFile(path("new.bin")));
    QVERIFY(readFile(log).contains("Box was flashed successfully"));
}

QTEST_GUILESS_MAIN(TestCliSignals)
#include "test_cli_signals.moc"
