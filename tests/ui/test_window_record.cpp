// The service record of each connection against the simulated box: one dated
// file per Connect in the log folder (header, model, image with size and
// CRC-32, the lines said, each job's end, the footer), kept when the next
// Connect empties the log pane; a folder that cannot take it is said once and
// the connection goes on; the File menu opens the folder.
#include "window_fixture.h"

#include "common/sim_process.h"
#include "texts/lang_text.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
const QString kReady = QStringLiteral("Box attached and ready");
constexpr int kImageSize = 0x30000;

// The CRC-32 register over `bytes` from all ones, not inverted, as the box computes it.
uint32_t crcRegister(const QByteArray &bytes)
{
    uint32_t state = 0xFFFFFFFFu;
    for (const char b : bytes) {
        state ^= uint8_t(b);
        for (int k = 0; k < 8; ++k)
            state = state & 1 ? 0xEDB88320u ^ (state >> 1) : state >> 1;
    }
    return state;
}

// The records in the log folder, oldest name first.
QStringList records()
{
    return QDir(TForm1::logFolder()).entryList({"*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The number of "elapsed: " lines in a record: one per job's end and one for the footer.
qsizetype endsIn(const QStringList &lines)
{
    return std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("elapsed: "); });
}

// A record's lines without their date and time; every line must have one.
QStringList undatedLines(const QString &name)
{
    QFile f(QDir(TForm1::logFolder()).filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read %1)").arg(name)};
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4} ");
    QStringList lines;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        lines << (m.hasMatch() ? line.mid(m.capturedLength()) : QStringLiteral("UNDATED ") + line);
    }
    return lines;
}

} // namespace

class TestWindowRecord : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QList<QUrl> opened;   // what QDesktopServices was asked to open

public slots:
    void openUrl(const QUrl &url) { opened << url; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        TForm1::setMessageBoxHook([](Panel::MsgKind, const QString &) { return std::optional<bool>(true); });
        // The folder lies in the test's own folder, never the operator's.
        QVERIFY2(TForm1::logFolder().startsWith(dir.path() + "/"), qPrintable(TForm1::logFolder()));
        QDesktopServices::setUrlHandler("file", this, "openUrl");
    }
    void init()
    {
        QFile::remove(TForm1::logFolder());
        QDir(TForm1::logFolder()).removeRecursively();
        CurrentLanguage = QStringLiteral("ENG");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    // A Connect with a verify, then a Connect without a box: two records, the
    // first untouched by the second Connect, which empties the log pane.
    void recordOfEachConnection()
    {
        const QString flash = dir.filePath("box.flash");
        SimProcess sim;
        MORVABOX_START_SIM(sim, (QStringList{"--model", "KX210", "--flash-file", flash}));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        w->Bt_StartStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);

        QFile head(flash);
        QVERIFY(head.open(QIODevice::ReadOnly));
        const QByteArray bytes = head.read(kImageSize);
        const QString image = dir.filePath("image.bin");
        QFile out(image);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == kImageSize);
        out.close();
        onFileDialog([image](QFileDialog *d) { acceptFile(d, image); });
        w->VerifyFlash1->trigger();
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("flash holds the image"));
        w->Bt_StartStop->click();   // Disconnect
        QTRY_COMPARE(endsIn(undatedLines(records().value(0))), 2);   // the job's and the connection's

        QCOMPARE(records().size(), 1);
        const QString first = records().first();
        QVERIFY2(QRegularExpression("^morvaup-\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.log$").match(first).hasMatch(), qPrintable(first));
        const QStringList lines = undatedLines(first);
        const QString all = lines.join('\n');
        QVERIFY2(!all.contains("UNDATED"), qPrintable(all));
        QCOMPARE(lines.mid(0, 1), QStringList(QString(60, '=')));
        QVERIFY2(lines.value(1).startsWith("version: morvaup "), qPrintable(all));
        QVERIFY2(lines.value(2).startsWith("command: "), qPrintable(all));
        QCOMPARE(lines.value(3), "port: " + sim.ptyPath);
        QCOMPARE(lines.value(4), QStringLiteral("transport: serial"));
        const QString imageLine = QString::asprintf("image: %s, %d bytes, CRC-32 0x%08X", qPrintable(image), kImageSize,
                                                    crcRegister(bytes));
        // In the order they happen: the model, the attach, the image, the
        // job's end, the footer of the connection.
        qsizetype at = 0;
        for (const QString &expected : {QStringLiteral("model: KX210"), "status: " + kReady, imageLine,
                                        QStringLiteral("flash holds the image"), QStringLiteral("job: verify"),
                                        QStringLiteral("result: ok"), QStringLiteral("exit status: 0"),
                                        QStringLiteral("result: ok")}) {
            const qsizetype found = lines.indexOf(expected, at);
            QVERIFY2(found >= 0, qPrintable(expected + "\n" + all));
            at = found + 1;
        }
        // The log pane's lines are all there (its own time of day and all).
        for (const QString &line : w->Memo->toPlainText().split('\n', Qt::SkipEmptyParts))
            QVERIFY2(lines.contains(line), qPrintable(line + "\n" + all));
        QFile firstFile(QDir(TForm1::logFolder()).filePath(first));
        QVERIFY(firstFile.open(QIODevice::ReadOnly));
        const QByteArray kept = firstFile.readAll();
        firstFile.close();

        // The box still runs its loader: the second Connect waits for a
        // banner that does not come, and is disconnected.
        w->Bt_StartStop->click();
        QVERIFY2(!w->Memo->toPlainText().contains("flash holds the image"), "the log pane was not emptied");
        w->Bt_StartStop->click();
        QTRY_COMPARE(records().size(), 2);
        QVERIFY(firstFile.open(QIODevice::ReadOnly));
        QCOMPARE(firstFile.readAll(), kept);
        QTRY_COMPARE(endsIn(undatedLines(records().last())), 1);
        const QStringList second = undatedLines(records().last());
        QVERIFY2(second.contains("result: stopped (disconnected before the box was attached)"), qPrintable(second.join('\n')));
        QVERIFY2(!second.join('\n').contains("model: "), qPrintable(second.join('\n')));
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }

    // A log folder that cannot be made (a file has its name): said once in
    // the log pane, after the Connect emptied it, and the Connect goes on.
    void folderThatCannotBeMade()
    {
        QVERIFY(QDir().mkpath(QFileInfo(TForm1::logFolder()).path()));
        QFile blocker(TForm1::logFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PtyLine line;
        QVERIFY2(line.open(), "no pseudo-terminal available");
        auto w = makeWindow(QStringLiteral("German"), line.path);
        w->German1Click();   // the stored language of an earlier case
        w->show();
        w->Bt_StartStop->click();
        const QString warning = QString::asprintf(
            "Das Serviceprotokoll %s kann nicht geschrieben werden (the folder cannot be created); diese Verbindung "
            "läuft ohne es weiter.",
            qPrintable(QDir::toNativeSeparators(TForm1::logFolder())));
        QTRY_VERIFY2(w->Memo->toPlainText().contains(warning), qPrintable(w->Memo->toPlainText()));
        QCOMPARE(w->Lb_Status->text(), LangText(7, "Connection prepared, now switch on the morvabox!"));
        w->Bt_StartStop->click();
        QTest::qWait(0);
        QCOMPARE(w->Memo->toPlainText().count(warning), 1);
        QVERIFY(QFileInfo(TForm1::logFolder()).isFile());
    }

    // The File menu's entry, offered whenever File is: the folder, made when
    // missing, handed to the desktop.
    void openLogFolder()
    {
        auto w = makeWindow(QStringLiteral("German"));
        w->German1Click();
        QCOMPARE(w->OpenLogFolder1->text(), QStringLiteral("Protokollordner öffnen"));
        QVERIFY(w->Datei1->actions().contains(w->OpenLogFolder1));
        w->EnableButtons(true);
        QVERIFY(w->Datei1->menuAction()->isEnabled() && w->OpenLogFolder1->isEnabled());
        opened.clear();
        w->OpenLogFolder1->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(TForm1::logFolder())});
        QVERIFY(QFileInfo(TForm1::logFolder()).isDir());
    }
};

QTEST_MAIN(TestWindowRecord)
#include "test_window_record.moc"
