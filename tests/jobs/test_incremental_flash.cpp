// The incremental flash against the simulated box as a process. The flash
// file is mapped shared by the simulator, so the test seeds the box's flash
// between jobs by writing the file, and one attach serves the whole table.
// Afterwards the file must hold what a full flash leaves, and the trace must
// show that only the differing blocks were uploaded, erased and copied.
#include "boot/boot_rig.h"

#include "common/write_phase_log.h"
#include "jobs/incremental_flash.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

constexpr uint32_t kFlashBase = 0x7F800000;
constexpr uint32_t kRamBuffer = 0x800000;
constexpr int kBlock = 0x20000;
constexpr int kOsArea = 0x7C0000;
constexpr int kFlashSize = 0x800000;
constexpr int kImageSize = 5 * kBlock + kBlock / 2;   // the last block partial
constexpr int kJffs2At = 0x600000;                     // where the erase after the copy may start

// An image that differs from the simulator's fresh pattern in every block;
// with `jffs2` it carries a file system at 0x600000 and one block beyond.
QByteArray testImage(bool jffs2)
{
    QByteArray image(jffs2 ? kJffs2At + kBlock : kImageSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + i / 4096) | 1);
    if (jffs2) {
        image[kJffs2At] = char(0x19);
        image[kJffs2At + 1] = char(0x85);
    }
    return image;
}

QByteArray freshPattern()
{
    QByteArray flash(kFlashSize, '\0');
    for (uint32_t off = 0; off < uint32_t(kFlashSize); ++off) {
        const uint32_t word = (kFlashBase + off) & ~3u;
        flash[off] = char(word >> (8 * (3 - (off & 3))));
    }
    return flash;
}

enum class Before { Identical, Changed, Erased, Fresh };

QString firstDifference(const QByteArray &got, const QByteArray &want)
{
    for (int i = 0; i < qMin(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return QStringLiteral("first difference at 0x%1").arg(i, 0, 16);
    return QStringLiteral("sizes %1 and %2").arg(got.size()).arg(want.size());
}

// The requests of one opcode in a piece of trace, as their argument text.
QStringList requests(const QString &trace, int opcode)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral(" in \\w+ op=%1 seq=\\d+ len=\\d+ (.*)$").arg(opcode),
                                QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(trace); it.hasNext();)
        out << it.next().captured(1).trimmed();
    return out;
}

} // namespace

class TestIncrementalFlash : public QObject {
    Q_OBJECT

    // Starts the simulator with its flash in a file and waits for the attach; empty when it attached.
    QString attach(BootRig &rig, SimProcess &sim, const QStringList &extra, bool net = false)
    {
        QString path, why;
        if (!SimProcess::available(&path, &why))
            return QStringLiteral("skip: ") + why;
        const QStringList args{"--model", "KX210", "--strict", "--trace", rig.tracePath(), "--flash-file", flashPath(rig)};
        if (!sim.start(path, args + extra, &why))
            return why;
        rig.panel.port = sim.ptyPath;
        if (net) {
            rig.panel.useNet = true;
            rig.panel.addresses = {sim.pcIp};
            rig.panel.pcIp = sim.pcIp;
            rig.panel.boxIp = sim.boxIp;
        }
        if (rig.box.connectBox() != BoxConnection::ConnectResult::Connected || !rig.attached())
            return rig.panel.calls.join('\n') + rig.trace();
        return QString();
    }
    static QString flashPath(BootRig &rig) { return rig.dir.filePath("flash.bin"); }
    static QByteArray flashFile(BootRig &rig)
    {
        QFile f(flashPath(rig));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Written in place: the simulator's shared mapping sees it at once.
    static bool seedFlash(BootRig &rig, const QByteArray &bytes)
    {
        QFile f(flashPath(rig));
        return f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size() && f.flush();
    }

    // One attached box per transport, shared by the table's rows.
    struct SharedBox {
        std::unique_ptr<BootRig> rig = std::make_unique<BootRig>();
        std::unique_ptr<SimProcess> sim = std::make_unique<SimProcess>();
        QString error;
    };
    SharedBox m_boxes[2];   // serial line, UDP

private slots:
    void initTestCase()
    {
        CurrentLanguage = QStringLiteral("ENG");
        DebugLevel = 0;
        for (bool net : {false, true})
            m_boxes[net].error = attach(*m_boxes[net].rig, *m_boxes[net].sim, {}, net);
    }
    void cleanupTestCase()
    {
        for (SharedBox &b : m_boxes)
            if (b.error.isEmpty()) {
                b.rig->box.disconnectBox();
                QCOMPARE(b.sim->stop(), 0);   // --strict: the PC kept to the protocol
            }
    }

    // Flash states before the job x erase after the copy.
    void writesOnlyDifferingBlocks_data()
    {
        QTest::addColumn<bool>("jffs2");
        QTest::addColumn<int>("before");
        QTest::addColumn<QList<int>>("differing");   // block numbers
        QTest::addColumn<bool>("eraseAfter");
        QTest::addColumn<bool>("net");
        const QList<int> all{0, 1, 2, 3, 4, 5};
        for (bool eraseAfter : {false, true}) {
            const char *e = eraseAfter ? "erase after" : "no erase after";
            QTest::addRow("identical, %s", e) << false << int(Before::Identical) << QList<int>{} << eraseAfter << false;
            QTest::addRow("one block changed, %s", e) << false << int(Before::Changed) << QList<int>{2} << eraseAfter << false;
            QTest::addRow("first and last partial block changed, %s", e)
                << false << int(Before::Changed) << QList<int>{0, 5} << eraseAfter << false;
            QTest::addRow("two separate runs, %s", e) << false << int(Before::Changed) << QList<int>{1, 3, 4} << eraseAfter << false;
            QTest::addRow("all different, %s", e) << false << int(Before::Fresh) << all << eraseAfter << false;
            QTest::addRow("flash erased, %s", e) << false << int(Before::Erased) << all << eraseAfter << false;
        }
        // The written range ends where the erase after the copy begins.
        QTest::addRow("jffs2 at 0x600000, erase after: range cut there")
            << true << int(Before::Changed) << QList<int>{47} << true << false;
        QTest::addRow("two separate runs over UDP") << false << int(Before::Changed) << QList<int>{1, 3, 4} << true << true;
    }
    void writesOnlyDifferingBlocks()
    {
        QFETCH(bool, jffs2);
        QFETCH(int, before);
        QFETCH(QList<int>, differing);
        QFETCH(bool, eraseAfter);
        QFETCH(bool, net);
        const QString &attachError = m_boxes[net].error;
        if (attachError.startsWith("skip: "))
            QSKIP(qPrintable(attachError.mid(6)));
        QVERIFY2(attachError.isEmpty(), qPrintable(attachError));
        BootRig &rig = *m_boxes[net].rig;
        QCOMPARE(rig.box.ctx()->transport, net ? 1 : 0);
        const QByteArray image = testImage(jffs2);
        const int range = jffs2 && eraseAfter ? kJffs2At : int(image.size());
        const int eraseFrom = jffs2 ? kJffs2At : 6 * kBlock;

        // The flash before: the image over the range, one byte changed in each differing block.
        QByteArray flash = freshPattern();
        if (before == int(Before::Erased))
            flash.replace(0, kOsArea, QByteArray(kOsArea, '\xFF'));
        if (before == int(Before::Identical) || before == int(Before::Changed)) {
            flash.replace(0, range, image.left(range));
            for (int b : differing)
                flash[qMin(b * kBlock + 100, range - 1)] = char(~image[qMin(b * kBlock + 100, range - 1)]);
        }
        QVERIFY(seedFlash(rig, flash));

        // What a full flash leaves: each written block erased whole, the image in it.
        QByteArray want = flash;
        for (int b : differing) {
            want.replace(b * kBlock, kBlock, QByteArray(kBlock, '\xFF'));
            const int n = qMin(kBlock, range - b * kBlock);
            want.replace(b * kBlock, n, image.mid(b * kBlock, n));
        }
        if (eraseAfter)
            want.replace(eraseFrom, kOsArea - eraseFrom, QByteArray(kOsArea - eraseFrom, '\xFF'));

        const qsizetype traceFrom = rig.trace().size();
        QFile file(rig.dir.filePath("box.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        file.close();
        rig.panel.openFile = file.fileName();
        rig.panel.answers = {eraseAfter, true};
        rig.panel.calls.clear();
        rig.panel.status.clear();
        // A lost answer to an upload chunk must cost the chunk's own short
        // time-out, not the long one the block comparisons set before it.
        int uploadTimeout = -1;
        rig.panel.when = [&rig] { return rig.panel.status == "Uploading file to box..." && rig.panel.progPos > 0; };
        rig.panel.act = [&] { uploadTimeout = rig.box.ctx()->reply_timeout; };
        WritePhaseLog phase;
        rig.panel.onPump = [&] { phase.record(rig.box.ctx()); };
        QCOMPARE(doIncrementalFlashFromFile(rig.box.ctx(), rig.box.boxInfo(), {rig.box.loader()->openFilter, QString()}).code,
                 FlashResult::Done);
        rig.panel.when = nullptr;
        rig.panel.act = nullptr;
        rig.panel.onPump = nullptr;
        // The write phase spans the runs: from the first lock-bit or erase request to the last copy or erase.
        const QList<SentRequest> sent = WritePhaseLog::fromTrace(rig.trace().mid(traceFrom));
        QCOMPARE(phase.marked(sent), WritePhaseLog::aroundWrites(sent));
        QVERIFY(!rig.box.ctx()->io.writePhase);
        QCOMPARE(uploadTimeout, differing.isEmpty() ? -1 : 1);
        const QByteArray got = flashFile(rig);
        QVERIFY2(got == want, qPrintable(firstDifference(got, want)));

        const int compared = (range + kBlock - 1) / kBlock;
        QVERIFY(rig.panel.calls.contains(QStringLiteral("line:%1 of %2 blocks differ").arg(differing.size()).arg(compared)));
        QCOMPARE(rig.panel.calls.contains("line:flash already holds the image, nothing written"), differing.isEmpty());
        QCOMPARE(rig.panel.calls.filter("box:").last(), "box:Information:Box was flashed successfully");

        // The requests: per run one upload series, its RAM check, erase and copy.
        QStringList erases, copies, ramChecks;
        int uploaded = 0;
        for (int i = 0; i < differing.size();) {
            int j = i + 1;
            while (j < differing.size() && differing[j] == differing[j - 1] + 1)
                ++j;
            const int from = differing[i] * kBlock;
            const int length = qMin(differing[j - 1] * kBlock + kBlock, range) - from;
            erases << QString::asprintf("addr=0x%08X count=%u", kFlashBase + from, length);
            copies << QString::asprintf("flash=0x%08X ram=0x%08X count=%u", kFlashBase + from, kRamBuffer, length);
            ramChecks << QString::asprintf("addr=0x%08X count=%u", kRamBuffer, length);
            uploaded += length;
            i = j;
        }
        if (eraseAfter)
            erases << QString::asprintf("addr=0x%08X count=%u", kFlashBase + eraseFrom, kOsArea - eraseFrom);
        const QString trace = rig.trace().mid(traceFrom);
        QCOMPARE(requests(trace, 8), erases);
        QCOMPARE(requests(trace, 9), copies);
        int uploadBytes = 0;
        for (const QString &r : requests(trace, 5))
            uploadBytes += r.section("count=", 1).toInt();
        QCOMPARE(uploadBytes, uploaded);
        QCOMPARE(requests(trace, 10).size(), erases.isEmpty() ? 0 : 3);   // lock bits once, before the first erase
        // Every block compared, the runs checked in RAM, then one check of the whole range.
        const QStringList crcs = requests(trace, 7);
        QCOMPARE(crcs.size(), compared + ramChecks.size() + 1);
        QCOMPARE(crcs.mid(compared, ramChecks.size()), ramChecks);
        QCOMPARE(crcs.last(), QString::asprintf("addr=0x%08X count=%u", kFlashBase, range));
    }

    // A box that refuses a step: the flash job's text and result, never success.
    void failures_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("flashUntouched");
        QTest::addColumn<bool>("partlyWritten");   // an erase or a copy was sent: the box says what that leaves
        QTest::newRow("comparison answered -1") << QStringList{"--fail", "7"} << int(FlashResult::FlashCrcMissing)
                                                << "ERROR while getting flashCRC32 from box!!" << true << false;
        QTest::newRow("wrong RAM CRC") << QStringList{"--bad-crc"} << int(FlashResult::MemCrcMismatch)
                                       << "ERROR, memCRC32 from box not equal local CRC32!!" << true << false;
        QTest::newRow("erase refused") << QStringList{"--fail", "8"} << int(FlashResult::EraseFailed)
                                       << "ERROR, flash-erase failed, box will be unusable now!!" << true << true;
        QTest::newRow("copy refused") << QStringList{"--fail", "9"} << int(FlashResult::CopyFailed)
                                      << "ERROR, flash-copy failed (RC=-1), box will be unusable now!!" << false << true;
    }
    void failures()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(bool, flashUntouched);
        QFETCH(bool, partlyWritten);
        BootRig rig;
        SimProcess sim;
        const QString error = attach(rig, sim, simArgs);
        if (error.startsWith("skip: "))
            QSKIP(qPrintable(error.mid(6)));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QByteArray before = flashFile(rig);
        const qsizetype traceFrom = rig.trace().size();
        QFile file(rig.dir.filePath("box.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(testImage(false)) == kImageSize);
        file.close();
        rig.panel.openFile = file.fileName();
        rig.panel.answers = {false};
        rig.panel.calls.clear();
        QCOMPARE(int(doIncrementalFlashFromFile(rig.box.ctx(), rig.box.boxInfo(), {rig.box.loader()->openFilter, QString()}).code),
                 result);
        const QString advice = partlyWritten ? "\n\n" "The flash is partly written and must be flashed again before the box is switched off."" Flashing again with \"Flash only changed blocks\" (--changed-only) writes only the blocks that differ." : "";
        QCOMPARE(rig.panel.calls.filter("box:Error"), QStringList("box:Error:" + status + advice));
        QVERIFY(rig.panel.calls.filter("box:Information").isEmpty());
        QCOMPARE(rig.panel.status, status);
        QCOMPARE(rig.panel.progPos, 0);
        if (flashUntouched)
            QVERIFY2(flashFile(rig) == before, qPrintable(firstDifference(flashFile(rig), before)));
        if (result == int(FlashResult::FlashCrcMissing))   // nothing after the failed comparison
            QCOMPARE(requests(rig.trace().mid(traceFrom), 7).size(), 1);
        rig.box.disconnectBox();
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestIncrementalFlash)
#include "test_incremental_flash.moc"
