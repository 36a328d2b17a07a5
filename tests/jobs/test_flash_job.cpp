// The flash job and the lock bits against a scripted box on a pseudo-terminal:
// what is sent, what the operator sees, the write phase around the requests
// that write, and the session values after success, each failure and a
// Disconnect.
#include "job_rig.h"

#include "common/write_phase_log.h"

#include "jobs/backup_job.h"
#include "jobs/erase_job.h"
#include "jobs/flash_job.h"
#include "jobs/lock_bits.h"
#include "jobs/second_stage_job.h"
#include "link/kxtest_log.h"
#include "texts/lang_text.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

Q_DECLARE_METATYPE(BoxInfo)
Q_DECLARE_METATYPE(FlashResult)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(LockBitsResult)
Q_DECLARE_METATYPE(EraseResult)

namespace {

constexpr int kImageSize = 3000;   // three upload frames: 1024, 1024, 952
// What the operator had before the job: the level that logs each request's
// time-out, and would log every upload frame if the upload did not silence it.
constexpr int kDebugLevel = 4;

QByteArray testImage()
{
    QByteArray image(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i)
        image[i] = char(i * 7 + 1);
    return image;
}

// The error box of a failed flash: the failure, and once an erase or a copy
// had been sent (`requests` holds 8 or 9), what that leaves in the flash.
QString errorBox(const QString &status, const BoxInfo &info, const QString &requests)
{
    const QStringList ops = QString(requests).remove('[').remove(']').split(' ');
    if (!ops.contains("8") && !ops.contains("9"))
        return "box:Error:" + status;
    QString advice = "The flash is partly written and must be flashed again before the box is switched off.";
    if (info.KX_VERIFYFLASH)
        advice += " Flashing again with \"Flash only changed blocks\" (--changed-only) writes only the blocks that differ.";
    return "box:Error:" + status + "\n\n" + advice;
}

QString opcodeList(const std::vector<int> &ops)
{
    QStringList list;
    for (int op : ops)
        list << QString::number(op);
    return list.join(' ');
}

Fault fault(int opcode, int nth, int32_t value) { return Fault{opcode, nth, value, false}; }
Fault cutOffAfter(int opcode, int nth) { return Fault{opcode, nth, 0, false, true}; }

// Every request of a whole run on a 3000-byte image, in order; a job that
// stops early sent the first of them.
const QStringList kNorRun{"5(800000,400)", "5(800400,400)", "5(800800,3B8)", "7(800000,BB8)",
                          "10(0,7F800000,1)", "10(1,7FFC0000,1)", "10(1,7FFE0000,1)", "8(7F800000,BB8)",
                          "9(7F800000,800000,BB8)", "7(7F800000,BB8)", "8(7F820000,7A0000)"};
const QStringList kNandRun{"5(800000,400)", "5(800400,400)", "5(800800,3B8)", "7(800000,BB8)",
                           "9(7F800000,800000,BB8)"};

// What the operator sees of a whole run, in order: questions and boxes, the
// status line (with "(norepaint)" where the step does not repaint) and the log
// lines. The erase after the copy shows its two lines only when chosen.
const QStringList kNorTexts{
    "line:A flash-erase during the process erases 0x7A0000 bytes from flash address 0x7F820000, after the copy.",
    "box:Question:Perform a flash-erase during the process?",
    "status:Uploading file to box...", "line:Uploading file to box...",
    "status:calculating CRC32 on STB...", "line:calculating CRC32 on STB...",
    "status:clearing lockbits...", "status:clearing lockbits done...", "status:setting lockbits done...",
    "status(norepaint):erasing flash...", "line:erasing flash...",
    "status:box is flashing from its memory...", "line:box is flashing from its memory...",
    "status:calculating CRC32 on STB's flash...", "line:calculating CRC32 on STB's flash...",
    "status(norepaint):\"flash erase\"...", "line:\"flash erase\"...",
    "status:OK, flash-copy succeeded", "line:OK, flash-copy succeeded",
    "line:Switch the box off and on to start the new firmware.",
    "box:Information:Box was flashed successfully"};
const QStringList kNandTexts{
    "status:Uploading file to box...", "line:Uploading file to box...",
    "status:calculating CRC32 on STB...", "line:calculating CRC32 on STB...",
    "status:box is flashing from its memory...", "line:box is flashing from its memory...",
    "status:OK, flash-copy succeeded", "line:OK, flash-copy succeeded",
    "line:Switch the box off and on to start the new firmware.",
    "box:Information:Box was flashed successfully"};

// The wait each request had, from the protocol log: "opcode:time-out/yield".
// The upload runs with the log silenced, so its frames show none.
QString waits(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("server: request opcode (\\d+) seq 0x[0-9A-F]+ "
                                                        "\\(time-out (\\d+) s, yield (\\d+) ms\\)"));
    QStringList out;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out << QStringLiteral("%1:%2/%3").arg(m.captured(1), m.captured(2), m.captured(3));
    }
    return out.join(' ');
}

// What each step's request waits with: the CRC checks and the copy 9 s (the
// box is silent while it works), lock bits 2 s, erases 3 s (they send
// progress); all after the upload with the 1 ms yield.
QString expectedWaits(const QString &requests)
{
    static const QMap<QString, QString> kWait{{"7", "9/1"}, {"10", "2/1"}, {"8", "3/1"}, {"9", "9/1"}};
    QStringList out;
    for (const QString &op : QString(requests).remove('[').remove(']').split(' ', Qt::SkipEmptyParts))
        if (op != "5")
            out << op + ':' + kWait.value(op);
    return out.join(' ');
}

} // namespace

class TestFlashJob : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        CurrentLanguage = QStringLiteral("ENG");
        DebugLevel = kDebugLevel;
    }

    void outcomes_data()
    {
        QTest::addColumn<BoxInfo>("info");
        QTest::addColumn<bool>("eraseAfter");   // the answer to the erase question
        QTest::addColumn<Fault>("boxFault");
        QTest::addColumn<int>("disconnectAt");   // progress position at which the operator disconnects; -1 never
        QTest::addColumn<FlashResult>("result");
        QTest::addColumn<QString>("status");
        // Opcodes in the order the box received them (first transmissions), in
        // brackets those sent inside the write phase: from the first lock-bit,
        // erase or copy request to the last one, or to the flash check that
        // failed before a planned erase after the copy.
        QTest::addColumn<QString>("requests");

        const Fault none;
        const QString nor = "5 5 5 7 [10 10 10 8 9 7 8]";
        QTest::newRow("NOR, erase after the copy") << kNorInfo << true << none << -1 << FlashResult::Done
                                                   << "OK, flash-copy succeeded" << nor;
        QTest::newRow("NOR, no erase after the copy: the flash check after the phase")
            << kNorInfo << false << none << -1 << FlashResult::Done << "OK, flash-copy succeeded"
            << "5 5 5 7 [10 10 10 8 9] 7";
        QTest::newRow("NAND") << kNandInfo << true << none << -1 << FlashResult::Done << "OK, flash-copy succeeded" << "5 5 5 7 [9]";
        QTest::newRow("upload refused") << kNorInfo << true << fault(5, 1, -1) << -1 << FlashResult::UploadFailed
                                        << "ERROR, upload aborted!" << "5 5";
        QTest::newRow("upload not answered") << kNorInfo << true << Fault{5, 2, 0, true} << -1 << FlashResult::UploadFailed
                                             << "ERROR, upload aborted!" << "5 5 5";
        QTest::newRow("RAM CRC not obtained") << kNorInfo << true << fault(7, 0, -1) << -1 << FlashResult::MemCrcMissing
                                              << "ERROR while getting memCRC32 from box!!" << "5 5 5 7";
        QTest::newRow("RAM CRC differs: flash untouched") << kNorInfo << true << fault(7, 0, 0x1234) << -1
                                                          << FlashResult::MemCrcMismatch
                                                          << "ERROR, memCRC32 from box not equal local CRC32!!" << "5 5 5 7";
        QTest::newRow("boot block not protected") << kNorInfo << true << fault(10, 1, 0) << -1 << FlashResult::LockBitsFailed
                                                  << "ERROR resetting lock-bits!!" << "5 5 5 7 [10 10]";
        QTest::newRow("erase refused") << kNorInfo << true << fault(8, 0, -1) << -1 << FlashResult::EraseFailed
                                       << "ERROR, flash-erase failed, box will be unusable now!!" << "5 5 5 7 [10 10 10 8]";
        QTest::newRow("copy refused") << kNorInfo << true << fault(9, 0, -1) << -1 << FlashResult::CopyFailed
                                      << "ERROR, flash-copy failed (RC=-1), box will be unusable now!!"
                                      << "5 5 5 7 [10 10 10 8 9]";
        QTest::newRow("copy short") << kNandInfo << true << fault(9, 0, 2999) << -1 << FlashResult::CopyFailed
                                    << "ERROR, flash-copy failed (RC=2999), box will be unusable now!!" << "5 5 5 7 [9]";
        QTest::newRow("flash CRC not obtained") << kNorInfo << true << fault(7, 1, -1) << -1 << FlashResult::FlashCrcMissing
                                                << "ERROR while getting flashCRC32 from box!!" << "5 5 5 7 [10 10 10 8 9 7]";
        QTest::newRow("flash CRC differs") << kNorInfo << true << fault(7, 1, 7) << -1 << FlashResult::FlashCrcMismatch
                                           << "ERROR, CRC32 on flash from box not equal local CRC32!!"
                                           << "5 5 5 7 [10 10 10 8 9 7]";
        QTest::newRow("erase after the copy refused") << kNorInfo << true << fault(8, 1, 0) << -1 << FlashResult::EraseAfterFailed
                                                      << "ERROR, flash-erase failed, box will be unusable now!!" << nor;
        QTest::newRow("Disconnect during the upload") << kNorInfo << true << none << 2048 << FlashResult::UploadFailed
                                                      << "ERROR, upload aborted!" << "5 5";
        // Noise after a step's answer is flushed before the next step, whose
        // answer it would otherwise swallow (a retransmission then shows).
        const char *const steps[][2] = {{"the RAM CRC", "the lock bits"}, {"the last lock bit", "the erase"},
                                        {"the erase", "the copy"}, {"the copy", "the flash check"},
                                        {"the flash check", "the erase after the copy"}};
        const Fault noise[] = {cutOffAfter(7, 0), cutOffAfter(10, 2), cutOffAfter(8, 0), cutOffAfter(9, 0),
                               cutOffAfter(7, 1)};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("cut-off frame after %s, flushed before %s", steps[i][0], steps[i][1])
                << kNorInfo << true << noise[i] << -1 << FlashResult::Done << "OK, flash-copy succeeded" << nor;
    }
    void outcomes()
    {
        QFETCH(BoxInfo, info);
        QFETCH(bool, eraseAfter);
        QFETCH(Fault, boxFault);
        QFETCH(int, disconnectAt);
        QFETCH(FlashResult, result);
        QFETCH(QString, status);
        QFETCH(QString, requests);

        JobRig rig;
        rig.box.fault = boxFault;
        QVERIFY(rig.open());
        rig.panel.answers = {eraseAfter};
        int sentAtDisconnect = -1;
        if (disconnectAt >= 0)
            rig.panel.onProgress = [&](int pos) {
                if (pos >= disconnectAt && sentAtDisconnect < 0 && rig.ctx->link_state != -1) {
                    rig.disconnect();
                    sentAtDisconnect = rig.box.peer.frameCount();
                }
            };

        WritePhaseLog phase;
        rig.panel.onPump = [&] { phase.record(rig.ctx.get()); };
        QCOMPARE(doFlashImage(rig.ctx.get(), info, testImage()).code, result);
        QTest::qWait(50);   // anything still on its way to the box
        const QString opcodes = QString(requests).remove('[').remove(']');
        QCOMPARE(opcodeList(rig.box.opcodes()).left(opcodes.size()), opcodes);
        if (boxFault.silent)
            QCOMPARE(rig.box.peer.frameCount(), 2 + KX_MAX_TRANSMISSIONS);
        else
            QCOMPARE(opcodeList(rig.box.opcodes()), opcodes);
        if (sentAtDisconnect >= 0)
            QCOMPARE(rig.box.peer.frameCount(), sentAtDisconnect);
        const QStringList sentRequests = rig.box.requests();
        QCOMPARE(sentRequests, (info.KX_CANERASE ? kNorRun : kNandRun).mid(0, sentRequests.size()));
        QCOMPARE(waits(rig.panel.log), expectedWaits(requests));
        // The write phase, and over after the job whatever its way out.
        const QList<SentRequest> sent = WritePhaseLog::fromFrames(rig.box.peer.frames());
        QCOMPARE(phase.marked(sent), requests);
        QVERIFY(!rig.ctx->io.writePhase);
        QCOMPARE(rig.ctx->io.flashWritten, WritePhaseLog::anyWrite(sent));

        const RecorderPanel &p = rig.panel;
        QCOMPARE(p.status, status);
        const QStringList boxes = p.calls.filter(QRegularExpression("^box:(Error|Information)"));
        if (result == FlashResult::Done) {
            QStringList texts = info.KX_CANERASE ? kNorTexts : kNandTexts;
            if (!eraseAfter)
                texts.removeIf([](const QString &t) { return t.contains("\"flash erase\""); });
            QCOMPARE(p.calls.filter(QRegularExpression("^(box|status|line)")), texts);
            QCOMPARE(p.progPos, p.progMax);
        } else {
            QCOMPARE(boxes, QStringList(errorBox(status, info, requests)));
            QCOMPARE(p.progPos, 0);
            // The failure's text is in the log, except for the lock bits.
            QCOMPARE(p.calls.contains("line:" + status), result != FlashResult::LockBitsFailed);
        }
        // The end steps, whatever the outcome.
        QCOMPARE(p.calls.first(), QStringLiteral("enable:0"));
        QCOMPARE(p.calls.last(), QStringLiteral("enable:1"));
        QCOMPARE(p.panels[2], QString());
        QCOMPARE(rig.ctx->reply_timeout, 1);
        QCOMPARE(rig.ctx->yield_1ms, uint8_t(0));
        QCOMPARE(DebugLevel, kDebugLevel);
    }

    void rateText_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the first second") << 1024 << 4096 << 999 << "";
        QTest::newRow("50 kb/s, 125 s left") << 102400 << 102400 + 125 * 51200 << 2500
                                             << "uploading (50 kb/s)   approx. 02 minutes and 05 seconds left";
        QTest::newRow("whole seconds only") << 3072 << 3072 << 1999 << "uploading (3 kb/s)   approx. 00 minutes and 00 seconds left";
    }
    // A port that refuses the job's frames (unplugged adapter) is not the
    // box's failure, nor the operator's abort: the job ends with its link-lost
    // failure, text 75 with the step it was in and the port's reason, in one
    // error box; the session is restored and the commands offered again.
    void portFailureEndsTheJob_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("step");
        QTest::newRow("flash") << "flash" << int(FlashResult::LinkLost) << "Uploading file to box...";
        QTest::newRow("whole-flash erase") << "erase" << int(EraseResult::LinkLost)
                                           << "erasing complete flash (without bmon stage of course)...";
        QTest::newRow("backup") << "backup" << int(BackupResult::LinkLost) << "downloading image from box...";
        QTest::newRow("2nd stage") << "2nd stage" << int(FlashResult::LinkLost) << "Uploading file to box...";
    }
    void portFailureEndsTheJob()
    {
        QFETCH(QString, job);
        QFETCH(int, lost);
        QFETCH(QString, step);
        JobRig rig;
        QVERIFY(rig.open());
        rig.panel.answers = {true, true};
        rig.serial.close();   // every later write is refused, the link is still up
        QTemporaryDir dir;
        const QString backup = dir.filePath(QStringLiteral("backup.img"));
        const int32_t result = job == "erase"       ? int32_t(doEraseFlash(rig.ctx.get(), kNorInfo).code)
                               : job == "backup"    ? int32_t(doDownloadTo(rig.ctx.get(), kNorInfo, backup).code)
                               : job == "2nd stage" ? int32_t(doRestoreSecondStage(rig.ctx.get(), kNandInfo).code)
                                                    : int32_t(doFlashImage(rig.ctx.get(), kNorInfo, testImage()).code);
        QCOMPARE(result, lost);
        QVERIFY(!QFile::exists(backup));
        const QStringList errors = rig.panel.calls.filter(QRegularExpression("^box:Error"));
        QCOMPARE(errors.size(), 1);
        const QString line = step + " Connection to the COM-Port lost, please check the cable and connect again. (";
        QVERIFY2(errors.first().startsWith("box:Error:" + line), qPrintable(errors.first()));
        QVERIFY(rig.panel.log.contains(line));
        QVERIFY(!rig.panel.log.contains("Aborted by User, Exiting"));
        QVERIFY(!rig.ctx->io.jobRunning);
        QVERIFY(!rig.ctx->io.writePhase);
        QCOMPARE(rig.panel.calls.last(), QStringLiteral("enable:1"));
    }

    void rateText()
    {
        QFETCH(int, sent);
        QFETCH(int, total);
        QFETCH(int, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(uploadRateText(sent, total, elapsedMs), text);
    }

    // Sizes refused before anything is sent, with the error box of the status line.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<FlashResult>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("too big") << 0x7C0001 << FlashResult::TooBig << "file to big!";
        QTest::newRow("empty") << 0 << FlashResult::Empty << "file is empty!";
    }
    void refusedBeforeSending()
    {
        QFETCH(int, size);
        QFETCH(FlashResult, result);
        QFETCH(QString, text);
        JobRig rig;
        QVERIFY(rig.open());
        QCOMPARE(doFlashImage(rig.ctx.get(), kNorInfo, QByteArray(size, '\x19')).code, result);
        QCOMPARE(rig.panel.calls, QStringList({"enable:0", "status(norepaint):" + text, "line:" + text,
                                               "box:Error:" + text, "enable:1"}));
        QCOMPARE(rig.ctx->seq_out, uint8_t(0));
    }

    // A file that cannot be read: its own error box, nothing sent, no second box.
    // Mode bits do not bind root, so as root the case runs again as nobody.
    void unreadableFile()
    {
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("MORVAUP_AS_NOBODY")) {
            const QString setpriv = QStandardPaths::findExecutable("setpriv");
            if (setpriv.isEmpty())
                QSKIP("as root a file cannot be made unreadable: install util-linux (setpriv) to run this as nobody");
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MORVAUP_AS_NOBODY", "1");
            child.setProcessEnvironment(env);
            child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  QCoreApplication::applicationFilePath(), "unreadableFile"});
            QVERIFY(child.waitForFinished(30000));
            QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput() + child.readAllStandardError());
            return;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.img");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testImage());
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));

        JobRig rig;
        QVERIFY(rig.open());
        rig.panel.openFile = path;
        QCOMPARE(doFlashFromFile(rig.ctx.get(), kNorInfo, {"Morvabox Flash Images (*.bin *.img)", QString()}).code,
                 FlashResult::FileUnreadable);
        const QStringList boxes = rig.panel.calls.filter("box:");
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("box:Error:Cannot read the image " + path + ": "), qPrintable(boxes[0]));
        QCOMPARE(rig.ctx->seq_out, uint8_t(0));
        QCOMPARE(rig.panel.calls.last(), QStringLiteral("enable:1"));
    }

    void lockBits_data()
    {
        QTest::addColumn<BoxInfo>("info");
        QTest::addColumn<Fault>("boxFault");
        QTest::addColumn<LockBitsResult>("result");
        QTest::addColumn<QString>("requests");   // mode@address
        QTest::addColumn<QString>("status");
        const QString all = "0@7F800000 1@7FFC0000 1@7FFE0000";
        QTest::newRow("all answered") << kNorInfo << Fault{} << LockBitsResult::Done << all << "status:setting lockbits done...";
        QTest::newRow("clear refused: goes on") << kNorInfo << fault(10, 0, 0) << LockBitsResult::Done << all
                                                << "status:setting lockbits done...";
        QTest::newRow("first protect refused") << kNorInfo << fault(10, 1, 0) << LockBitsResult::Failed
                                               << "0@7F800000 1@7FFC0000" << "status(norepaint):setting lockbits failed...";
        QTest::newRow("second protect refused") << kNorInfo << fault(10, 2, -1) << LockBitsResult::Failed << all
                                                << "status(norepaint):setting lockbits failed...";
        BoxInfo noBootArea = kNorInfo;
        noBootArea.KX_FLASHOSSIZE = noBootArea.KX_FLASHSIZE;
        QTest::newRow("no boot area: clear only") << noBootArea << fault(10, 0, -1) << LockBitsResult::Done
                                                  << "0@7F800000" << "status:setting lockbits done...";
    }
    void lockBits()
    {
        QFETCH(BoxInfo, info);
        QFETCH(Fault, boxFault);
        QFETCH(LockBitsResult, result);
        QFETCH(QString, requests);
        QFETCH(QString, status);
        JobRig rig;
        rig.box.fault = boxFault;
        QVERIFY(rig.open());
        QCOMPARE(doClearLockbits(rig.ctx.get(), info), result);
        QStringList sent;
        for (const Bytes &f : rig.box.peer.frames()) {
            QCOMPARE(int(f[4]), int(KX_OP_FLASHLOCK));
            QCOMPARE(int(f[14]), 1);   // count
            sent << QString::asprintf("%u@%02X%02X%02X%02X", f[6], f[7], f[8], f[9], f[10]);
        }
        QCOMPARE(sent.join(' '), requests);
        QCOMPARE(rig.panel.calls.last(), status);
        QCOMPARE(rig.panel.calls.contains("status:clearing lockbits failed..."), boxFault.nth == 0 && boxFault.opcode == 10);
    }

    // The whole-flash erase: No sends nothing; each outcome in status and log, never a box.
    void eraseFlash_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<Fault>("boxFault");
        QTest::addColumn<EraseResult>("result");
        QTest::addColumn<QString>("requests");   // in brackets those sent inside the write phase
        QTest::addColumn<QString>("status");
        QTest::newRow("No") << false << Fault{} << EraseResult::NotConfirmed << "" << "";
        QTest::newRow("erased") << true << Fault{} << EraseResult::Done << "[10 10 10 8]" << "OK, flash erased";
        QTest::newRow("erase short") << true << fault(8, 0, 0x7BFFFF) << EraseResult::EraseFailed << "[10 10 10 8]"
                                     << "ERROR, flash-erase failed, box will be unusable now!!";
        QTest::newRow("lock bits") << true << fault(10, 1, -1) << EraseResult::LockBitsFailed << "[10 10]"
                                   << "ERROR resetting lock-bits!!";
    }
    void eraseFlash()
    {
        QFETCH(bool, confirmed);
        QFETCH(Fault, boxFault);
        QFETCH(EraseResult, result);
        QFETCH(QString, requests);
        QFETCH(QString, status);
        JobRig rig;
        rig.box.fault = boxFault;
        QVERIFY(rig.open());
        rig.panel.answers = {confirmed};
        WritePhaseLog phase;
        rig.panel.onPump = [&] { phase.record(rig.ctx.get()); };
        QCOMPARE(doEraseFlash(rig.ctx.get(), kNorInfo).code, result);
        const QList<SentRequest> sent = WritePhaseLog::fromFrames(rig.box.peer.frames());
        QCOMPARE(phase.marked(sent), requests);   // the whole erase is its write phase
        QVERIFY(!rig.ctx->io.writePhase);
        QCOMPARE(rig.ctx->io.flashWritten, confirmed);
        QCOMPARE(rig.panel.status, status);
        QCOMPARE(rig.panel.calls.filter("box:"), QStringList("box:Question:Really erase entire flash without Bmon?"));
        if (!status.isEmpty())
            QVERIFY(rig.panel.calls.contains("line:" + status));
        if (result == EraseResult::Done) {
            QVERIFY(rig.panel.calls.contains(
                "line:erasing complete flash (without bmon stage of course)..."));
            QCOMPARE(rig.panel.progPos, 100);
        }
        QCOMPARE(rig.panel.calls.first(), QStringLiteral("enable:0"));
        QCOMPARE(rig.panel.calls.last(), QStringLiteral("enable:1"));
    }
};

QTEST_GUILESS_MAIN(TestFlashJob)
#include "test_flash_job.moc"
