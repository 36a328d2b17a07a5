// The backup job end to end against the simulated box as a process: the box
// boots and attaches over a pseudo-terminal, the OS area comes over the serial
// line or UDP on loopback, and the file must be the simulator's flash file
// byte for byte; failures leave an older file of that name as it was and no
// temporary file. Cases with the same simulator share one attach.
#include "boot/boot_rig.h"

#include "jobs/backup_job.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

Q_DECLARE_METATYPE(BackupResult)

namespace {

constexpr int kOsArea = 0x7C0000;
constexpr int kLastProgress = kOsArea / 10240 * 10240;   // the receiver's last update of the bar
const QByteArray kOldBackup("an older backup of the same name");
const QString kError = QStringLiteral("Error while creating Backup");
const QString kStopped = QStringLiteral("Backup stopped by Disconnect; no file was written.");

// Where the backup goes.
enum class Target {
    Existing,       // a folder holding an older backup of that name
    Directory,      // the name is a directory
    ReadOnly,       // a read-only file system holding an older backup
    Full,           // a file system too small for the OS area, holding an older backup
};

// One simulator and its attach, kept for the rows that follow with the same key.
struct Session {
    QString key;
    BootRig rig;
    SimProcess sim;
    bool attached = false;
};

} // namespace

Q_DECLARE_METATYPE(Target)

class TestBackupE2e : public QObject {
    Q_OBJECT
    std::unique_ptr<Session> session;
    QString skipWhy;
    QString mountWhy;   // why no file system can be mounted here; empty when it can

    Session *attach(const QString &model, bool net, const QStringList &extra)
    {
        const QString key = QStringList{model, net ? "udp" : "serial", extra.join(' ')}.join('|');
        if (session && session->key == key && session->attached)
            return session.get();
        session.reset();
        QString path;
        if (!SimProcess::available(&path, &skipWhy))
            return nullptr;
        auto s = std::make_unique<Session>();
        s->key = key;
        BootRig &rig = s->rig;
        const QStringList args{"--model", model, "--strict", "--trace", rig.tracePath(),
                               "--flash-file", rig.dir.filePath("flash.bin")};
        QString why;
        if (!s->sim.start(path, args + extra, &why)) {
            qWarning("%s", qPrintable(why));
            return nullptr;
        }
        rig.panel.port = s->sim.ptyPath;
        if (net) {
            rig.panel.useNet = true;
            rig.panel.addresses = {s->sim.pcIp};
            rig.panel.pcIp = s->sim.pcIp;
            rig.panel.boxIp = s->sim.boxIp;
        }
        s->attached = rig.box.connectBox() == BoxConnection::ConnectResult::Connected && rig.attached();
        session = std::move(s);
        return session.get();
    }

    // A tmpfs of `size` at `dir` holding the older backup, read-only when asked.
    bool mountSmallDisk(const QString &dir, const char *size, bool readOnly)
    {
        const QByteArray d = QFile::encodeName(dir);
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", d.constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        QFile old(dir + "/box.img");
        if (!old.open(QIODevice::WriteOnly) || old.write(kOldBackup) != kOldBackup.size())
            return false;
        old.close();
        return !readOnly || ::mount("tmpfs", d.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.constData()) == 0;
    }

private slots:
    void initTestCase()
    {
        CurrentLanguage = QStringLiteral("ENG");
        DebugLevel = 0;
        // A private mount namespace for the small file systems; mode bits
        // would not stop root from writing.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            mountWhy = QStringLiteral("no private mount namespace here (%1): run as root or with CAP_SYS_ADMIN "
                                      "to test a read-only and a full disk").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    void cleanupTestCase()
    {
        if (session && session->attached)
            session->rig.box.disconnectBox();
        if (session)
            QCOMPARE(session->sim.stop(), 0);   // --strict: the PC kept to the protocol
        session.reset();
    }

    void backup_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("net");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("disconnect");   // the operator disconnects during the download
        QTest::addColumn<BackupResult>("result");
        QTest::addColumn<QString>("requests");  // opcodes the box received for the job
        QTest::addColumn<QString>("failure");   // the memo line before text 72

        const QString serial = "serial", udp = "udp";
        QTest::newRow("KX210 serial: saved") << "KX210" << false << QStringList() << Target::Existing << false
                                             << BackupResult::Saved << "6 7" << "";
        // A target that cannot take the file is refused before the download.
        QTest::newRow("KX210 serial: target is a directory")
            << "KX210" << false << QStringList() << Target::Directory << false << BackupResult::FileFailed << ""
            << "Could not write the backup file: FILE: it is a directory";
        QTest::newRow("KX210 serial: read-only file system")
            << "KX210" << false << QStringList() << Target::ReadOnly << false << BackupResult::FileFailed << ""
            << "Could not write the backup file: FILE: the folder ";
        QTest::newRow("KX210 serial: disk full")
            << "KX210" << false << QStringList() << Target::Full << false << BackupResult::FileFailed << "6 7"
            << "Could not write the backup file: " + QString::fromLocal8Bit(std::strerror(ENOSPC));
        for (const char *model : {"KX23xx", "SOLAN318", "KX4000"})
            QTest::addRow("%s serial: saved", model) << model << false << QStringList() << Target::Existing << false
                                                     << BackupResult::Saved << "6 7" << "";
        for (const char *model : {"KX210", "KX23xx", "SOLAN318", "KX4000"})
            QTest::addRow("%s udp: saved", model) << model << true << QStringList() << Target::Existing << false
                                                  << BackupResult::Saved << "6 7" << "";
        QTest::newRow("KX4000 udp: Disconnect during the download")
            << "KX4000" << true << QStringList() << Target::Existing << true << BackupResult::Stopped << "6"
            << "ERROR while downloading image from box!!";
        QTest::newRow("KX210 serial: download refused") << "KX210" << false << QStringList{"--fail", "6"} << Target::Existing
                                                        << false << BackupResult::DownloadFailed << "6"
                                                        << "ERROR while downloading image from box!!";
        QTest::newRow("KX210 udp: wrong box CRC") << "KX210" << true << QStringList{"--bad-crc"} << Target::Existing << false
                                                  << BackupResult::FlashCrcMismatch << "6 7"
                                                  << "ERROR, CRC32 on flash from box not equal local CRC32!!";
    }
    void backup()
    {
        QFETCH(QString, model);
        QFETCH(bool, net);
        QFETCH(QStringList, simArgs);
        QFETCH(Target, target);
        QFETCH(bool, disconnect);
        QFETCH(BackupResult, result);
        QFETCH(QString, requests);
        QFETCH(QString, failure);

        const bool smallDisk = target == Target::ReadOnly || target == Target::Full;
        if (smallDisk && !mountWhy.isEmpty())
            QSKIP(qPrintable(mountWhy));
        Session *s = attach(model, net, simArgs);
        if (!skipWhy.isEmpty())
            QSKIP(qPrintable(skipWhy));
        QVERIFY2(s && s->attached, s ? qPrintable(s->rig.panel.calls.join('\n') + s->rig.trace()) : "no simulator");
        BootRig &rig = s->rig;

        QTemporaryDir dir;
        const QString path = dir.filePath("box.img");
        struct Unmount {
            QByteArray dir;
            ~Unmount() { if (!dir.isEmpty()) ::umount2(dir.constData(), MNT_DETACH); }
        } unmount;
        if (smallDisk) {
            QVERIFY2(mountSmallDisk(dir.path(), "1m", target == Target::ReadOnly), std::strerror(errno));
            unmount.dir = QFile::encodeName(dir.path());
        } else if (target == Target::Directory) {
            QVERIFY(QDir(dir.path()).mkdir("box.img"));
        } else {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(kOldBackup);
        }
        // The session values while data blocks arrive; the Disconnect when asked for.
        QString duringDownload;
        rig.panel.onProgress = [&](int pos) {
            if (pos > 0 && duringDownload.isEmpty())
                duringDownload = QStringLiteral("%1/%2").arg(rig.box.ctx()->reply_timeout).arg(rig.box.ctx()->yield_1ms);
            if (disconnect && pos >= 20 * 10240 && rig.box.connected())
                rig.box.disconnectBox();
        };

        const qsizetype traceBefore = rig.trace().size();
        rig.panel.calls.clear();
        rig.panel.log.clear();
        QCOMPARE(doDownloadTo(rig.box.ctx(), rig.box.boxInfo(), path).code, result);
        rig.panel.onProgress = nullptr;

        // The box was asked for the download and then, only after a full one, the CRC.
        QStringList ops;
        const QRegularExpression request(QStringLiteral(" in %1 op=(\\d+) ").arg(net ? "udp" : "serial"));
        for (auto it = request.globalMatch(rig.trace().mid(traceBefore)); it.hasNext();) {
            const QString op = it.next().captured(1);
            if (op != "3")
                ops << op;
        }
        QCOMPARE(ops.join(' '), requests);
        if (requests.contains('7'))   // reply_timeout 2; in network mode the wait yields without pausing
            QCOMPARE(duringDownload, net ? "2/0" : "2/1");

        QDir folder(dir.path());
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList("box.img"));
        QFile file(path);
        if (result == BackupResult::Saved) {
            QFile flash(rig.dir.filePath("flash.bin"));
            QVERIFY(flash.open(QIODevice::ReadOnly) && file.open(QIODevice::ReadOnly));
            const QByteArray got = file.readAll();
            QCOMPARE(got.size(), kOsArea);
            QVERIFY2(got == flash.read(kOsArea), "the backup differs from the simulator's flash");
            QCOMPARE(rig.panel.calls.filter("box:"), QStringList("box:Information:Backup saved"));
            QCOMPARE(rig.panel.status, "Backup finished");
            QCOMPARE(rig.panel.progPos, kLastProgress);
        } else {
            if (target != Target::Directory) {
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), kOldBackup);
            }
            // A file that could not be written says why in the error box too;
            // the operator's Disconnect is said as a stop, not as an error.
            const QString ending = result == BackupResult::Stopped ? kStopped : kError;
            const QStringList boxes = rig.panel.calls.filter("box:");
            QCOMPARE(boxes.size(), 1);
            if (result == BackupResult::FileFailed)
                QVERIFY2(boxes[0].startsWith("box:Error:" + kError + "\n\n" + QString(failure).replace("FILE", path)),
                         qPrintable(boxes[0]));
            else if (result == BackupResult::Stopped)
                QCOMPARE(boxes[0], "box:Information:" + kStopped);
            else
                QCOMPARE(boxes[0], "box:Error:" + kError);
            QCOMPARE(rig.panel.status, ending);
            const QString memo = rig.panel.log;
            const qsizetype failed = memo.indexOf(QString(failure).replace("FILE", path));
            QVERIFY2(failed >= 0 && memo.indexOf(ending, failed) > failed, qPrintable(memo));
        }
        QCOMPARE(rig.panel.calls.last(), "enable:1");
        if (disconnect)
            s->attached = false;
    }
};

QTEST_GUILESS_MAIN(TestBackupE2e)
#include "test_backup_e2e.moc"
