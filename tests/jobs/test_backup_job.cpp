// The backup job against a scripted box on a pseudo-terminal: what is sent,
// what the operator sees, the file left behind, and the session values after
// success, each failure, a Disconnect and a cancelled dialog.
#include "job_rig.h"

#include "jobs/backup_file.h"
#include "jobs/backup_job.h"
#include "link/kxtest_log.h"
#include "texts/lang_text.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(BackupResult)

namespace {

constexpr int kAreaSize = 3000;   // three data blocks: 1024, 1024, 952
const QByteArray kOldBackup("an older backup of the same name");
const QString kFilter = QStringLiteral("Morvabox Flash Images (*.bin *.img)");

BoxInfo smallArea()
{
    BoxInfo info = kNorInfo;
    info.KX_FLASHOSSIZE = kAreaSize;
    return info;
}

QByteArray flashBytes()
{
    QByteArray flash(kAreaSize, '\0');
    for (int i = 0; i < kAreaSize; ++i)
        flash[i] = char(i * 11 + 3);
    return flash;
}

// The job's session values, seen by the panel while each request waits.
class BackupPanel : public JobPanel {
public:
    kx_context *ctx = nullptr;
    QString duringDownload, duringCrc;   // "reply_timeout/yield_1ms"
    void setPanelText(int i, const QString &t) override
    {
        if (t == QLatin1String(" Bytes=0"))
            duringDownload = values();
        JobPanel::setPanelText(i, t);
    }
    // The values while the CRC request waits: sampled at its first pump.
    bool crcAsked = false;
    void AddLogLine(const QString &t) override
    {
        crcAsked = crcAsked || t == QLatin1String("calculating CRC32 on STB's flash...");
        JobPanel::AddLogLine(t);
    }
    void doEvents() override
    {
        if (crcAsked && duringCrc.isEmpty())
            duringCrc = values();
        JobPanel::doEvents();
    }
    QString values() const { return QStringLiteral("%1/%2").arg(ctx->reply_timeout).arg(ctx->yield_1ms); }
};

enum class Target { Existing, Directory, Fifo };

} // namespace

Q_DECLARE_METATYPE(Target)

class TestBackupJob : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        CurrentLanguage = QStringLiteral("ENG");
        DebugLevel = 1;
    }

    void outcomes_data()
    {
        QTest::addColumn<Fault>("boxFault");
        QTest::addColumn<bool>("disconnect");     // the operator disconnects at the first data block
        QTest::addColumn<Target>("target");
        QTest::addColumn<BackupResult>("result");
        QTest::addColumn<QString>("requests");    // opcodes the box received, acknowledgements left out
        QTest::addColumn<QStringList>("memo");    // lines the memo shows in this order

        const QString crc = QString::asprintf("%8.8x", crc32Of(reinterpret_cast<const uint8_t *>(flashBytes().constData()), kAreaSize));
        const QStringList downloaded{"downloading image from box...", "doDownload finished with RC=3000, size was=3000",
                                     "doDownload: local CRC32 = " + crc, "calculating CRC32 on STB's flash..."};
        const QString error = "Error while creating Backup";
        QTest::newRow("saved") << Fault{} << false << Target::Existing << BackupResult::Saved << "6 7"
                               << downloaded + QStringList{"doDownload: Box CRC32 = " + crc, "FILE", "Backup finished"};
        QTest::newRow("download answered one byte short") << Fault{6, 0, kAreaSize - 1, false} << false << Target::Existing
                                                         << BackupResult::DownloadFailed << "6"
                                                         << QStringList{"downloading image from box...",
                                                                        "doDownload finished with RC=2999, size was=3000",
                                                                        "ERROR while downloading image from box!!", error};
        QTest::newRow("download refused") << Fault{6, 0, -1, false} << false << Target::Existing
                                          << BackupResult::DownloadFailed << "6"
                                          << QStringList{"doDownload finished with RC=-1, size was=3000",
                                                         "ERROR while downloading image from box!!", error};
        QTest::newRow("no box CRC") << Fault{7, 0, -1, false} << false << Target::Existing << BackupResult::FlashCrcMissing
                                    << "6 7" << downloaded + QStringList{"ERROR while getting flashCRC32 from box!!", error};
        QTest::newRow("box CRC differs") << Fault{7, 0, 0x1234, false} << false << Target::Existing
                                         << BackupResult::FlashCrcMismatch << "6 7"
                                         << downloaded + QStringList{"doDownload: Box CRC32 = 00001234",
                                                                     "ERROR, CRC32 on flash from box not equal local CRC32!!", error};
        // A target that cannot take the file is refused before the download.
        QTest::newRow("target is a directory")
            << Fault{} << false << Target::Directory << BackupResult::FileFailed << ""
            << QStringList{"Could not write the backup file: FILE: it is a directory; give a file name", error};
        QTest::newRow("target is a FIFO")
            << Fault{} << false << Target::Fifo << BackupResult::FileFailed << ""
            << QStringList{"Could not write the backup file: FILE: it is not a regular file", error};
        QTest::newRow("Disconnect during the download") << Fault{} << true << Target::Existing
                                                        << BackupResult::Stopped << "6"
                                                        << QStringList{"doDownload finished with RC=-1, size was=3000",
                                                                       "ERROR while downloading image from box!!",
                                                                       "Backup stopped by Disconnect; no file was written."};
    }
    void outcomes()
    {
        QFETCH(Fault, boxFault);
        QFETCH(bool, disconnect);
        QFETCH(Target, target);
        QFETCH(BackupResult, result);
        QFETCH(QString, requests);
        QFETCH(QStringList, memo);

        QTemporaryDir dir;
        const QString path = dir.filePath("box.img");
        if (target == Target::Directory) {
            QVERIFY(QDir(dir.path()).mkdir("box.img"));
        } else if (target == Target::Fifo) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(kOldBackup);
        }

        JobRig rig;
        BackupPanel panel;
        rig.box.fault = boxFault;
        rig.box.flash = flashBytes();
        QVERIFY(rig.open());
        rig.ctx->io.panel = &panel;
        panel.ctx = rig.ctx.get();
        panel.saveFile = path;
        if (disconnect)
            panel.onProgress = [&](int) {
                if (rig.box.peer.frameCount() > 0 && rig.ctx->link_state != -1)   // a data block, not the job's reset
                    rig.disconnect();
            };

        QCOMPARE(doDownload(rig.ctx.get(), smallArea(), kFilter).code, result);
        QTest::qWait(50);   // anything still on its way to the box
        QStringList ops;
        for (int op : rig.box.opcodes())
            if (op != KX_OP_ACK)
                ops << QString::number(op);
        QCOMPARE(ops.join(' '), requests);

        // The memo, in order.
        qsizetype at = 0;
        for (QString line : memo) {
            line.replace("FILE", path);
            const qsizetype found = panel.log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("\"" + line + "\" missing after offset " + QString::number(at) + " in:\n" + panel.log));
            at = found + line.size();
        }

        // The file: the bytes received, or the older file unchanged; never a temporary file.
        QDir folder(dir.path());
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList("box.img"));
        if (target == Target::Existing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), result == BackupResult::Saved ? flashBytes() : kOldBackup);
        }

        const QStringList boxes = panel.calls.filter("box:");
        if (result == BackupResult::Saved) {
            QCOMPARE(boxes, QStringList("box:Information:Backup saved"));
            QCOMPARE(panel.status, "Backup finished");
        } else if (result == BackupResult::FileFailed) {
            // The reason travels with the error box, where a script reads failures.
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].startsWith("box:Error:Error while creating Backup\n\nCould not write the backup file: " + path),
                     qPrintable(boxes[0]));
        } else if (result == BackupResult::Stopped) {
            // The operator's Disconnect is no error of the box.
            QCOMPARE(boxes, QStringList("box:Information:Backup stopped by Disconnect; no file was written."));
            QCOMPARE(panel.status, "Backup stopped by Disconnect; no file was written.");
        } else {
            QCOMPARE(boxes, QStringList("box:Error:Error while creating Backup"));
        }
        if (failed(result)) {
            QCOMPARE(panel.status, "Error while creating Backup");
            QCOMPARE(panel.progPos, 0);
        }
        if (target == Target::Fifo)
            QVERIFY2(QFileInfo(path).exists() && !QFileInfo(path).isFile(), "the FIFO is left as it was");
        if (!disconnect && !requests.isEmpty())   // Disconnect resets the session before the panel shows the first block
            QCOMPARE(panel.duringDownload, "2/1");   // serial line: yield_1ms = not use_net
        if (requests.contains('7'))
            QCOMPARE(panel.duringCrc, "12/1");
        // The end steps, whatever the outcome.
        QCOMPARE(panel.calls.first(), QStringLiteral("enable:0"));
        QCOMPARE(panel.calls[1], "save:" + kFilter);
        QCOMPARE(panel.calls.last(), QStringLiteral("enable:1"));
        QCOMPARE(panel.panels[2], QString());
        QCOMPARE(rig.ctx->reply_timeout, 1);
        QCOMPARE(rig.ctx->yield_1ms, uint8_t(0));
        QCOMPARE(rig.ctx->dl_buffer.capacity(), size_t(0));
    }

    // A backup saved under a symbolic link replaces the link's target, which
    // keeps its permissions; the link stays a link.
    void savedThroughLinkKeepingPermissions()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("backup.img"), link = dir.filePath("latest.img");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(kOldBackup);
        old.close();
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(old.setPermissions(mode));
        QVERIFY(QFile::link(target, link));
        QString reason;
        const QByteArray bytes = flashBytes();
        QVERIFY2(saveFileAtomically(link, bytes.constData(), bytes.size(), &reason), qPrintable(reason));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::permissions(target) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList({"backup.img", "latest.img"}));
    }

    // The rename would put a plain file in the place of a FIFO or a device,
    // also when a link leads there: the save refuses, and the node stays.
    void neverReplacesANode()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("fifo"), link = dir.filePath("link.img");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(QFile::link(fifo, link));
        const QByteArray bytes = flashBytes();
        for (const QString &target : {fifo, link}) {
            QString reason;
            QVERIFY(!saveFileAtomically(target, bytes.constData(), bytes.size(), &reason));
            QVERIFY2(reason.contains("not a regular file"), qPrintable(reason));
        }
        QVERIFY(!QFileInfo(fifo).isFile() && QFileInfo(fifo).exists());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList({"fifo", "link.img"}));
    }

    // A cancelled save dialog: nothing sent, nothing shown, the commands offered again.
    void cancelledDialog()
    {
        JobRig rig;
        QVERIFY(rig.open());
        QCOMPARE(doDownload(rig.ctx.get(), smallArea(), kFilter).code, BackupResult::Cancelled);
        QTest::qWait(50);
        QCOMPARE(rig.box.peer.frameCount(), 0);
        QCOMPARE(rig.panel.calls, QStringList({"enable:0", "save:" + kFilter, "enable:1"}));
        QCOMPARE(rig.panel.log, QString());
    }
};

QTEST_GUILESS_MAIN(TestBackupJob)
#include "test_backup_job.moc"
