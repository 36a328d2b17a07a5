// A day at a service bench: `morvaup-cli bench` run again and again on the
// same simulated boxes (processes of their own, serial line), every box
// flashing an image, verifying it and backing up its flash; the two images take
// turns, so a box that wrote nothing shows. Every run must be right for every
// box: exit 0, each box's events ending with exit 0, its flash holding the
// run's image, its backup the whole OS area of that flash. And every run must
// leave nothing behind: no run of a box still alive, no lock on a port (Qt's
// lock file, the claim the program takes), no temporary file next to the
// backups. Each run's time is printed.
//
// MORVAUP_SOAK_RUNS and MORVAUP_SOAK_BOXES set the size (`make soak`: 25 runs
// of 8 boxes); ctest runs a short form.
#include "soak/soak_figures.h"

#include "boot/loader.h"
#include "cli/bench_child.h"
#include "cli/bench_events.h"
#include "cli/cli_run.h"
#include "cli/event_lines.h"
#include "common/process_table.h"
#include "common/sim_process.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kShortFormRuns = 2;
constexpr int kShortFormBoxes = 3;
constexpr qint64 kImageSize = 0x20000;   // one 128 KiB block: the backup of the OS area is most of a run
constexpr int kBenchLimitMs = 600000;    // a run of 8 boxes takes well under a minute; this only ends a hung one
constexpr int kSampleMs = 100;           // how often the bench's children are looked for while it runs
const QString kModel = QStringLiteral("KX210");
const QByteArray kChildMarker = QByteArray("--") + kBenchChildOption;

// The folders Qt's serial port takes its lock files in (the first writable one is used).
QStringList lockFolders()
{
    return {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

// Qt's lock file of the device `port` ("/dev/pts/7": "LCK..pts_7"), where it is; empty when there is none.
QString lockFileOf(const QString &port)
{
    const QString name = "LCK.." + QString(port).remove(QRegularExpression("^/dev/")).replace('/', '_');
    for (const QString &folder : lockFolders())
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            return QDir(folder).filePath(name);
    return QString();
}

// Whether the claim a run of the program takes on `port` can be taken now.
bool claimFree(const QString &port)
{
    const int fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);   // ends the lock, if taken
    return free;
}

} // namespace

class TestSoakBench : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<SimProcess>> m_sims;
    qint64 m_osSize = 0;
    bool m_lockFileSeen = false;   // a lock file was there while a bench ran: the check after it looks where Qt puts them

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString slotOf(int box) const { return QStringLiteral("box%1").arg(box + 1); }
    QString flashOf(int box) const { return path(QStringLiteral("%1.flash").arg(slotOf(box))); }
    QString backupOf(int box) const { return path(QStringLiteral("backups/%1.bin").arg(slotOf(box))); }
    static QString imageName(int run) { return QStringLiteral("image-%1.bin").arg(run % 2); }

    // One bench run; empty when it was right for every box and left nothing behind.
    QString runBench(int run, int boxes);

private slots:
    void benchesInARow()
    {
        const int runs = soakCount("MORVAUP_SOAK_RUNS", kShortFormRuns);
        const int boxes = soakCount("MORVAUP_SOAK_BOXES", kShortFormBoxes);
        QVERIFY2(runs > 0 && boxes > 0, "MORVAUP_SOAK_RUNS and MORVAUP_SOAK_BOXES must be whole numbers of at least 1");
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkdir("backups"));
        LoaderRecord model;
        QVERIFY(GetLoader(&model, kModel));
        m_osSize = model.info.KX_FLASHOSSIZE;
        for (int i = 0; i < 2; ++i) {
            QByteArray image = testImage(kImageSize);
            for (char &c : image)
                c = char(c ^ (i * 0x55));
            QVERIFY(writeFile(path(imageName(i)), image));
        }
        for (int box = 0; box < boxes; ++box) {
            m_sims.push_back(std::make_unique<SimProcess>());
            MORVABOX_START_SIM(*m_sims.back(), ({"--model", kModel, "--flash-file", flashOf(box)}));
        }
        for (int run = 1; run <= runs; ++run) {
            const QString problem = runBench(run, boxes);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(problem)));
        }
        QVERIFY2(m_lockFileSeen, qPrintable("no lock file of a port was seen while the benches ran, in any of "
                                            + lockFolders().join(", ") + ": the check for one left behind looks in the "
                                            "wrong place"));
        for (auto &sim : m_sims)
            QCOMPARE(sim->stop(), 0);
    }
};

QString TestSoakBench::runBench(int run, int boxes)
{
    QByteArray text = "# slot port box-ip commands\n";
    for (int box = 0; box < boxes; ++box)
        text += QStringLiteral("%1 %2 - flash %3 verify %3 backup backups/%1.bin\n")
                    .arg(slotOf(box), m_sims[size_t(box)]->ptyPath, imageName(run))
                    .toUtf8();
    const QString bench = path("soak.bench"), events = path("soak.jsonl");
    if (!writeFile(bench, text))
        return "cannot write " + bench;

    // The bench runs; meanwhile its children (the boxes' runs) are noted.
    QProcess process;
    process.start(QStringLiteral(MORVAUP_CLI), {"--lang", "ENG", "--no", "--wait-box", "20", "--events", events, "bench", bench});
    if (!process.waitForStarted())
        return "the bench did not start: " + process.errorString();
    QElapsedTimer clock;
    clock.start();
    QList<ProcessEntry> children;
    while (!process.waitForFinished(kSampleMs) && clock.elapsed() < kBenchLimitMs) {
        for (const ProcessEntry &p : allProcesses())
            if (p.parent == pid_t(process.processId())
                && std::none_of(children.begin(), children.end(), [&p](const ProcessEntry &c) { return c.sameProcess(p); }))
                children << p;
        for (const auto &sim : m_sims)
            m_lockFileSeen = m_lockFileSeen || !lockFileOf(sim->ptyPath).isEmpty();
    }
    const double seconds = double(clock.elapsed()) / 1000;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("the bench did not end within %1 s").arg(kBenchLimitMs / 1000);
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    std::printf("bench soak: run %d: %d boxes in %.1f s\n", run, boxes, seconds);
    std::fflush(stdout);

    // Right for every box.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("the bench ended with %1\n%2").arg(process.exitCode()).arg(output);
    QString problem;
    const QList<QJsonObject> all = parseLines(readFile(events), &problem);
    if (problem.isEmpty())
        problem = checkBenchFrame(all, boxes, 0);
    for (int box = 0; box < boxes && problem.isEmpty(); ++box)
        if (const QString p = checkEvents(eventsOf(all, slotOf(box)), slotOf(box), 0); !p.isEmpty())
            problem = slotOf(box) + ": " + p;
    if (!problem.isEmpty())
        return "events: " + problem;
    const QByteArray image = readFile(path(imageName(run)));
    for (int box = 0; box < boxes; ++box) {
        const QByteArray flash = readFile(flashOf(box)), backup = readFile(backupOf(box));
        if (!flash.startsWith(image))
            return slotOf(box) + ": its flash does not begin with the image of the run";
        if (backup.size() != m_osSize || !flash.startsWith(backup))
            return QStringLiteral("%1: its backup (%2 bytes) is not the %3 bytes of its OS area")
                .arg(slotOf(box))
                .arg(backup.size())
                .arg(m_osSize);
    }

    // Nothing left behind.
    if (children.size() != boxes)
        return QStringLiteral("%1 runs of boxes were seen under the bench, not %2").arg(children.size()).arg(boxes);
    for (const ProcessEntry &p : allProcesses()) {
        const bool child = std::any_of(children.begin(), children.end(), [&p](const ProcessEntry &c) { return c.sameProcess(p); });
        const bool ours = p.commandLine.contains(kChildMarker) && p.commandLine.contains(QFile::encodeName(m_dir.path()));
        if ((child || ours) && p.state != 'Z')
            return QStringLiteral("process %1 (%2) is still there after the bench ended")
                .arg(p.pid)
                .arg(QString::fromUtf8(p.commandLine).replace(QChar('\0'), QChar(' ')));
    }
    for (int box = 0; box < boxes; ++box) {
        const QString port = m_sims[size_t(box)]->ptyPath;
        if (const QString lock = lockFileOf(port); !lock.isEmpty())
            return QStringLiteral("%1: the lock file %2 of its port %3 was left").arg(slotOf(box), lock, port);
        if (!claimFree(port))
            return QStringLiteral("%1: its port %2 is still claimed").arg(slotOf(box), port);
    }
    QStringList expected;
    for (int box = 0; box < boxes; ++box)
        expected << QFileInfo(backupOf(box)).fileName();
    const QStringList found = QDir(path("backups")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    expected.sort();
    if (found != expected)
        return QStringLiteral("the backup folder holds %1, not just the backups").arg(found.join(", "));
    return QString();
}

QTEST_MAIN(TestSoakBench)
#include "test_soak_bench.moc"
