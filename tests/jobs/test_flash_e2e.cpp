// The flash jobs end to end against the simulated box as a process: the box
// boots and attaches over a pseudo-terminal, the jobs run over the serial
// line or UDP on loopback, and afterwards the simulator's flash file must hold
// exactly what was written, erased or left alone.
#include "boot/boot_rig.h"
#include "common/link_peer.h"

#include "jobs/erase_job.h"
#include "jobs/flash_job.h"
#include "jobs/second_stage_job.h"

#include <QtTest>

Q_DECLARE_METATYPE(FlashResult)
Q_DECLARE_METATYPE(EraseResult)

namespace {

constexpr uint32_t kFlashBase = 0x7F800000;
constexpr int kImageSize = 0x30000;      // a block and a half: two blocks touched, the rest left over
constexpr int kBlock = 0x20000;
constexpr int kOsArea = 0x7C0000;        // NOR OS area; the boot blocks follow it

// The simulator's fresh flash: each 32-bit word holds its own address.
char patternByte(uint32_t offset)
{
    const uint32_t word = (kFlashBase + offset) & ~3u;
    return char(word >> (8 * (3 - (offset & 3))));
}

QByteArray testImage()
{
    QByteArray image(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i)
        image[i] = char((i * 13 + i / 1024) | 1);   // no jffs2 magic anywhere
    return image;
}

// What the flash must hold from `from` on, piece by piece.
struct Expect {
    QByteArray flash;
    void bytes(int at, const QByteArray &b) { flash.replace(at, b.size(), b); }
    void erased(int from, int to) { flash.replace(from, to - from, QByteArray(to - from, '\xFF')); }
};

Expect freshFlash(int size)
{
    Expect e;
    e.flash.resize(size);
    for (int i = 0; i < size; ++i)
        e.flash[i] = patternByte(uint32_t(i));
    return e;
}

// Where the first difference is, for a readable failure.
QString firstDifference(const QByteArray &got, const QByteArray &want)
{
    if (got.size() != want.size())
        return QStringLiteral("flash file has %1 bytes, expected %2").arg(got.size()).arg(want.size());
    for (int i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return QStringLiteral("first difference at offset 0x%1: 0x%2 instead of 0x%3")
                .arg(i, 0, 16).arg(uint8_t(got[i]), 2, 16, QChar('0')).arg(uint8_t(want[i]), 2, 16, QChar('0'));
    return QString();
}

} // namespace

class TestFlashE2e : public QObject {
    Q_OBJECT

    // Starts the simulator with its flash in a file, connects and waits for the attach.
    bool attach(BootRig &rig, SimProcess &sim, const QString &model, bool net, const QStringList &extra)
    {
        QString path, why;
        if (!SimProcess::available(&path, &why)) {
            skipWhy = why;
            return false;
        }
        QStringList args{"--model", model, "--strict", "--trace", rig.tracePath(), "--flash-file", flashPath(rig)};
        if (!sim.start(path, args + extra, &why)) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        rig.panel.port = sim.ptyPath;
        if (net) {
            rig.panel.useNet = true;
            rig.panel.addresses = {sim.pcIp};
            rig.panel.pcIp = sim.pcIp;
            rig.panel.boxIp = sim.boxIp;
        }
        return rig.box.connectBox() == BoxConnection::ConnectResult::Connected && rig.attached();
    }
    static QString flashPath(BootRig &rig) { return rig.dir.filePath("flash.bin"); }
    static QByteArray flashFile(BootRig &rig)
    {
        QFile f(flashPath(rig));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString imageFile(BootRig &rig, const QString &name, const QByteArray &bytes)
    {
        QFile f(rig.dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    QString skipWhy;

private slots:
    void init()
    {
        CurrentLanguage = QStringLiteral("ENG");
        DebugLevel = 0;
    }

    // Per model and transport, two jobs on one attach.
    void flashThenEraseOrRestore_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("net");
        for (bool net : {false, true}) {
            const char *t = net ? "udp" : "serial";
            QTest::addRow("KX210 %s: flash, erase after the copy, whole erase", t) << "KX210" << net;
            QTest::addRow("KX4000 %s: flash without erase after, whole erase", t) << "KX4000" << net;
            QTest::addRow("KX4020 %s: NAND flash, second-stage restore", t) << "KX4020" << net;
        }
    }
    void flashThenEraseOrRestore()
    {
        QFETCH(QString, model);
        QFETCH(bool, net);
        const bool nand = model == "KX4020";
        const bool eraseAfter = model == "KX210";
        BootRig rig;
        SimProcess sim;
        const bool attached = attach(rig, sim, model, net, {});
        if (!skipWhy.isEmpty())
            QSKIP(qPrintable(skipWhy));
        QVERIFY2(attached, qPrintable(rig.panel.calls.join('\n') + rig.trace()));
        QCOMPARE(rig.box.ctx()->transport, net ? 1 : 0);

        const QByteArray image = testImage();
        Expect want = freshFlash(nand ? 0x2000000 : 0x800000);
        rig.panel.openFile = imageFile(rig, nand ? "box.nfi" : "box.img", image);
        rig.panel.answers = {eraseAfter, true};
        rig.panel.calls.clear();
        QCOMPARE(doFlashFromFile(rig.box.ctx(), rig.box.boxInfo(), {rig.box.loader()->openFilter, QString()}).code, FlashResult::Done);
        QCOMPARE(rig.panel.calls.first(), "enable:0");
        QCOMPARE(rig.panel.calls[1], "open:" + rig.box.loader()->openFilter);
        QStringList boxes{"box:Information:Box was flashed successfully"};
        if (!nand)
            boxes.prepend("box:Question:Perform a flash-erase during the process?");
        QCOMPARE(rig.panel.calls.filter("box:"), boxes);
        // Blocks 0 and 1 erased before the copy (NAND: by it), the image written into them.
        want.erased(0, 2 * kBlock);
        want.bytes(0, image);
        if (eraseAfter)
            want.erased(2 * kBlock, kOsArea);
        QByteArray got = flashFile(rig);
        QVERIFY2(got == want.flash, qPrintable(firstDifference(got, want.flash)));

        rig.panel.calls.clear();
        if (nand) {
            rig.panel.answers = {true};
            QCOMPARE(doRestoreSecondStage(rig.box.ctx(), rig.box.boxInfo()).code, FlashResult::Done);
            const QByteArray second = secondStageImage();
            QCOMPARE(second.size(), 86624);
            want.erased(0, kBlock);
            want.bytes(0, second);
            QVERIFY(rig.panel.calls.contains("line:Uploading file to box..."));
            QVERIFY(rig.trace().contains(QString("addr=0x00815000 count=608")));   // the 85th chunk, 608 bytes
        } else {
            rig.panel.answers = {true};
            QCOMPARE(doEraseFlash(rig.box.ctx(), rig.box.boxInfo()).code, EraseResult::Done);
            want.erased(0, kOsArea);
            QCOMPARE(rig.panel.calls.filter("box:"), QStringList("box:Question:Really erase entire flash without Bmon?"));
            QCOMPARE(rig.panel.status, "OK, flash erased");
            const QString trace = rig.trace();
            const QString via = net ? "udp" : "serial";
            const qsizetype clear = trace.indexOf(QRegularExpression("in " + via + " op=10 seq=\\d+ len=16 mode=0 addr=0x7F800000 count=1"));
            const qsizetype set1 = trace.indexOf(" mode=1 addr=0x7FFC0000 count=1", clear);
            const qsizetype set2 = trace.indexOf(" mode=1 addr=0x7FFE0000 count=1", set1);
            const qsizetype erase = trace.indexOf(" op=8 ", set2);
            QVERIFY2(clear >= 0 && set1 > clear && set2 > set1 && erase > set2, qPrintable(trace.right(3000)));
            QVERIFY(trace.mid(erase).contains("addr=0x7F800000 count=8126464"));
        }
        got = flashFile(rig);
        QVERIFY2(got == want.flash, qPrintable(firstDifference(got, want.flash)));
        rig.box.disconnectBox();
        QCOMPARE(sim.stop(), 0);   // --strict: the PC kept to the protocol
    }

    // A box that refuses: the exact texts and results, and what the flash then holds.
    void failures_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("wholeErase");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("flashUntouched");
        QTest::newRow("wrong RAM CRC: nothing written") << QStringList{"--bad-crc"} << false
                                                        << int(FlashResult::MemCrcMismatch)
                                                        << "ERROR, memCRC32 from box not equal local CRC32!!" << true;
        QTest::newRow("copy refused") << QStringList{"--fail", "9"} << false << int(FlashResult::CopyFailed)
                                      << "ERROR, flash-copy failed (RC=-1), box will be unusable now!!" << false;
        QTest::newRow("erase refused (whole erase)") << QStringList{"--fail", "8"} << true << int(EraseResult::EraseFailed)
                                                     << "ERROR, flash-erase failed, box will be unusable now!!" << true;
    }
    void failures()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, wholeErase);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(bool, flashUntouched);
        BootRig rig;
        SimProcess sim;
        const bool attached = attach(rig, sim, "KX210", false, simArgs);
        if (!skipWhy.isEmpty())
            QSKIP(qPrintable(skipWhy));
        QVERIFY2(attached, qPrintable(rig.panel.calls.join('\n') + rig.trace()));
        const QByteArray before = flashFile(rig);
        rig.panel.answers = {false};   // erase after the copy: No
        rig.panel.calls.clear();
        if (wholeErase) {
            rig.panel.answers = {true};
            QCOMPARE(int(doEraseFlash(rig.box.ctx(), rig.box.boxInfo()).code), result);
            QCOMPARE(rig.panel.calls.filter("box:Error").size(), 0);
        } else {
            rig.panel.openFile = imageFile(rig, "box.bin", testImage());
            QCOMPARE(int(doFlashFromFile(rig.box.ctx(), rig.box.boxInfo(), {rig.box.loader()->openFilter, QString()}).code), result);
            // A refused copy leaves the flash partly written: the box says so, and how to mend it.
            const QString advice = flashUntouched ? "" : "\n\n" "The flash is partly written and must be flashed again before the box is switched off."" Flashing again with \"Flash only changed blocks\" (--changed-only) writes only the blocks that differ.";
            QCOMPARE(rig.panel.calls.filter("box:Error"), QStringList("box:Error:" + status + advice));
        }
        QCOMPARE(rig.panel.status, status);
        QVERIFY(rig.panel.calls.contains("line:" + status));
        QCOMPARE(rig.panel.progPos, 0);
        if (flashUntouched)
            QVERIFY2(flashFile(rig) == before, qPrintable(firstDifference(flashFile(rig), before)));
        rig.box.disconnectBox();
        QCOMPARE(sim.stop(), 0);
    }

    // The box falls back to its boot code during a flash (--reboot-after N:
    // the N-th request is answered, then the box restarts and prints its
    // banner): the job ends at once with its restart result, says the box
    // restarted in the step it was in, and what that leaves in the flash.
    void restarts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("net");
        QTest::addColumn<int>("rebootAfter");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<bool>("flashUntouched");
        // Attach and Ping take 2 requests, the upload 192, the RAM check 1,
        // the lock bits 3 and the erase 1: the 199th answered, the copy meets the boot code.
        constexpr int kDuringUpload = 50;
        constexpr int kBeforeCopy = 199;
        const QString restartedEn = "The box restarted: its boot banner came again and its flash-loader no longer runs.";
        const QString restartedDe = "Die Box hat neu gestartet: das Boot-Banner kam erneut, der Flash-Loader läuft nicht mehr.";
        const QString untouchedEn = "Its flash was not touched. Switch the box off and on and run the job again.";
        const QString untouchedDe = "Das Flash der Box wurde nicht verändert. Schalten Sie die Box aus und wieder ein und "
                                    "starten Sie den Vorgang erneut.";
        const QString partlyEn = "Its flash is partly written: switch the box off and on and flash it again at once. "
                                 "Flashing again with \"Flash only changed blocks\" (--changed-only) writes only the blocks "
                                 "that differ.";
        const QString partlyDe = "Das Flash ist teilweise beschrieben: Schalten Sie die Box aus und wieder ein und flashen "
                                 "Sie sie sofort erneut. Erneutes Flashen mit \"Nur geänderte Blöcke flashen\" "
                                 "(--changed-only) schreibt nur die abweichenden Blöcke.";
        QTest::newRow("upload, English") << "ENG" << false << kDuringUpload
                                         << "Uploading file to box... " + restartedEn << untouchedEn << true;
        QTest::newRow("upload, German") << "GER" << false << kDuringUpload
                                        << "Lade Datei zur Box hoch... " + restartedDe << untouchedDe << true;
        QTest::newRow("upload over UDP, English") << "ENG" << true << kDuringUpload
                                                  << "Uploading file to box... " + restartedEn << untouchedEn << true;
        QTest::newRow("copy, English") << "ENG" << false << kBeforeCopy
                                       << "box is flashing from its memory... " + restartedEn << partlyEn << false;
        QTest::newRow("copy, German") << "GER" << false << kBeforeCopy
                                      << "Die Box flasht jetzt aus dem lokalen RAM... " + restartedDe << partlyDe << false;
    }
    void restarts()
    {
        QFETCH(QString, lang);
        QFETCH(bool, net);
        QFETCH(int, rebootAfter);
        QFETCH(QString, status);
        QFETCH(QString, advice);
        QFETCH(bool, flashUntouched);
        BootRig rig;
        SimProcess sim;
        const bool attached = attach(rig, sim, "KX210", net, {"--reboot-after", QString::number(rebootAfter)});
        if (!skipWhy.isEmpty())
            QSKIP(qPrintable(skipWhy));
        QVERIFY2(attached, qPrintable(rig.panel.calls.join('\n') + rig.trace()));
        CurrentLanguage = lang;
        const QByteArray before = flashFile(rig);
        rig.panel.answers = {false};   // erase after the copy: No
        rig.panel.calls.clear();
        rig.panel.openFile = imageFile(rig, "box.bin", testImage());
        const JobResult<FlashResult> result =
            doFlashFromFile(rig.box.ctx(), rig.box.boxInfo(), {rig.box.loader()->openFilter, QString()});
        const QString trace = rig.trace();
        QVERIFY2(trace.contains(QStringLiteral("fault: reboot after %1 requests").arg(rebootAfter)), qPrintable(trace.right(2000)));
        QCOMPARE(int(result.code), int(FlashResult::BoxRestarted));
        // Once, in the status line, the log and the one error box, which adds the flash's state.
        QCOMPARE(rig.panel.status, status);
        QCOMPARE(rig.panel.calls.filter("line:" + status).size(), 1);
        QCOMPARE(rig.panel.calls.filter("box:Error"), QStringList("box:Error:" + status + "\n\n" + advice));
        QCOMPARE(result.message, status + "\n\n" + advice);
        QCOMPARE(rig.panel.progPos, 0);
        if (flashUntouched)
            QVERIFY2(flashFile(rig) == before, qPrintable(firstDifference(flashFile(rig), before)));
        // The link is the box's boot code now: not attached, nothing more sent.
        QCOMPARE(rig.box.ctx()->link_state, int32_t(KX_LINK_DETACHED));
        QCOMPARE(rig.box.interruption(), BoxConnection::Interruption::BoxRestarted);
        QVERIFY(rig.box.connected());
        rig.box.disconnectBox();
    }

    // A local program bound to the box's address on a port of its own answers
    // every request before the box does, each with a positive result, while
    // the box refuses the erase: its answers must not pass for the box's.
    void strangerOnTheBoxsAddressIsNotTheBox()
    {
        BootRig rig;
        SimProcess sim;
        const bool attached = attach(rig, sim, "KX210", true, {"--fail", "8"});
        if (!skipWhy.isEmpty())
            QSKIP(qPrintable(skipWhy));
        QVERIFY2(attached, qPrintable(rig.panel.calls.join('\n') + rig.trace()));
        const QByteArray before = flashFile(rig);
        LinkPeer stranger;
        QVERIFY(stranger.openUdp(qPrintable(sim.boxIp), 40000));
        stranger.setUdpTarget(qPrintable(sim.pcIp), KX_PORT);
        // The answers wait at the PC's socket before the job sends anything;
        // eight of them (the ring's room) cover the job's next requests.
        constexpr int kForged = KX_UDP_SLOTS - 1;
        for (int i = 1; i <= kForged; ++i)
            stranger.send(peerAck(uint8_t(rig.box.ctx()->seq_out + i), 0x7FFFFFFF));
        rig.panel.answers = {true};
        QCOMPARE(doEraseFlash(rig.box.ctx(), rig.box.boxInfo()).code, EraseResult::EraseFailed);
        QCOMPARE(rig.panel.status, "ERROR, flash-erase failed, box will be unusable now!!");
        QVERIFY2(flashFile(rig) == before, qPrintable(firstDifference(flashFile(rig), before)));
        QVERIFY2(rig.waitUntil([&] { return rig.box.ctx()->io.foreignDatagrams == uint32_t(kForged); }),
                 qPrintable(QString::number(rig.box.ctx()->io.foreignDatagrams)));
        rig.box.disconnectBox();
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFlashE2e)
#include "test_flash_e2e.moc"
