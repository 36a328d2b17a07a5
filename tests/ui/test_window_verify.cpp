// The Options menu's "Verify flash against image..." against the simulated box:
// offered only with a box attached that checksums its flash, the image dialog
// with the model's filter, the commands withdrawn while the job runs, only CRC
// requests sent (none when the dialog is cancelled), the outcome in the status
// line, the log and a box, the block list with "Flash only changed blocks"
// checked, and the reply time-out as it was before.
#include "window_fixture.h"

#include "common/sim_process.h"
#include "texts/lang_text.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
const QString kBoxIp = QStringLiteral("127.0.0.67");   // no other test gives its simulator this address
const QString kReady = QStringLiteral("Box attached and ready");
constexpr int kImageSize = 0x30000;    // two KX210 blocks, the second partial
constexpr int kChangedAt = 0x20005;    // a byte of the second block

// The requests the box received in `trace` (its acknowledgements left out), in order.
QStringList requestsIn(const QString &trace)
{
    static const QRegularExpression request(QStringLiteral(" in (?:serial|udp) op=(\\d+) "));
    QStringList ops;
    for (auto it = request.globalMatch(trace); it.hasNext();)
        if (const QString op = it.next().captured(1); op != QLatin1String("3"))
            ops << op;
    return ops;
}

} // namespace

class TestWindowVerify : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QList<QPair<Panel::MsgKind, QString>> messages;
    TForm1 *window = nullptr;
    QStringList dialogFilters;   // the image dialog's filters
    bool withdrawn = false;      // with the dialog open: the job running, its entry and Flash withdrawn

    // Answers the next file dialog: picks `path`, or cancels when it is empty.
    void answerFileDialog(const QString &path)
    {
        QTimer::singleShot(0, this, [this, path] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return answerFileDialog(path);
            dialogFilters = dialog->nameFilters();
            withdrawn = window->connection()->ctx()->io.jobRunning && !window->VerifyFlash1->isEnabled()
                        && !window->Bt_Flash->isEnabled();
            if (path.isEmpty())
                return dialog->reject();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        TForm1::setMessageBoxHook([this](Panel::MsgKind kind, const QString &text) {
            messages.append({kind, text});
            return std::optional<bool>(true);
        });
    }

    void captions()
    {
        auto w = makeWindow(QStringLiteral("German"));
        QCOMPARE(w->VerifyFlash1->text(), QStringLiteral("Flash mit Image vergleichen..."));
        w->English1Click();
        QCOMPARE(w->VerifyFlash1->text(), QStringLiteral("Verify flash against image..."));
        QVERIFY2(!w->VerifyFlash1->isEnabled(), "offered without a box");
    }

    void verify_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("changed");       // the image differs from the flash in its second block
        QTest::addColumn<bool>("blocks");        // "Flash only changed blocks" checked
        QTest::addColumn<bool>("cancel");        // the image dialog cancelled
        QTest::addColumn<int>("kind");           // of the one message box; -1 for none
        QTest::addColumn<QString>("said");       // its text
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("logLines");
        const int info = int(Panel::MsgKind::Information), error = int(Panel::MsgKind::Error);
        const QString holds = "flash holds the image", differs = "flash differs from the image";
        QTest::newRow("holds") << "KX210" << QStringList{} << false << false << false << info << holds << holds
                               << QStringList{"7"} << QStringList{holds};
        QTest::newRow("differs") << "KX210" << QStringList{} << true << false << false << info << differs << differs
                                 << QStringList{"7"} << QStringList{differs};
        QTest::newRow("differs, with the block list")
            << "KX210" << QStringList{} << true << true << false << info << differs << differs
            << QStringList{"7", "7", "7"}
            << QStringList{"1 of 2 blocks differ", "block at offset 0x020000 differs", differs};
        QTest::newRow("cancelled dialog: nothing sent") << "KX210" << QStringList{} << false << false << true << -1
                                                        << "" << kReady << QStringList{} << QStringList{};
        QTest::newRow("no CRC from the box")
            << "KX210" << QStringList{"--fail", "7"} << false << false << false << error
            << "The box gave no CRC-32 of its flash, so the flash was not compared with the image (nothing was "
               "written). Check the cable and the box, then verify again."
            << "ERROR while getting flashCRC32 from box!!" << QStringList{"7"}
            << QStringList{"ERROR while getting flashCRC32 from box!!"};
        QTest::newRow("KX4020: not offered") << "KX4020" << QStringList{} << false << false << false << -1 << ""
                                             << kReady << QStringList{} << QStringList{};
    }
    void verify()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, simArgs);
        QFETCH(bool, changed);
        QFETCH(bool, blocks);
        QFETCH(bool, cancel);
        QFETCH(int, kind);
        QFETCH(QString, said);
        QFETCH(QString, status);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, logLines);
        CurrentLanguage = QStringLiteral("ENG");
        const QString trace = dir.filePath(model + ".trace"), flash = dir.filePath(model + ".flash");
        QFile::remove(trace);
        SimProcess sim;
        MORVABOX_START_SIM(sim, (QStringList{"--model", model, "--box-ip", kBoxIp, "--trace", trace, "--flash-file",
                                             flash} + simArgs));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        window = w.get();
        w->show();
        w->ChangedOnly1->setChecked(blocks);
        w->Bt_StartStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
        const bool offered = model != QLatin1String("KX4020");
        QCOMPARE(w->VerifyFlash1->isEnabled(), offered);

        // The image: the head of the box's flash, one byte changed when the row says so.
        QFile head(flash);
        QVERIFY(head.open(QIODevice::ReadOnly));
        QByteArray bytes = head.read(kImageSize);
        QCOMPARE(bytes.size(), kImageSize);
        if (changed)
            bytes[kChangedAt] = char(~bytes[kChangedAt]);
        QFile image(dir.filePath("image.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.write(bytes) == kImageSize);
        image.close();

        QFile traceFile(trace);
        const qint64 before = traceFile.size();
        const int32_t timeout = w->connection()->ctx()->reply_timeout;
        messages.clear();
        withdrawn = false;
        dialogFilters.clear();
        if (offered)
            answerFileDialog(cancel ? QString() : image.fileName());
        w->VerifyFlash1->trigger();

        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        traceFile.seek(before);
        QCOMPARE(requestsIn(QString::fromLatin1(traceFile.readAll())), requests);
        QCOMPARE(w->Lb_Status->text(), status);
        QCOMPARE(messages.size(), kind < 0 ? 0 : 1);
        if (kind >= 0) {
            QCOMPARE(int(messages[0].first), kind);
            QCOMPARE(messages[0].second, said);
        }
        const QString log = w->Memo->toPlainText();
        for (const QString &line : logLines)
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
        QCOMPARE(log.contains("blocks differ"), blocks);
        if (offered) {
            QCOMPARE(dialogFilters, QStringList("Morvabox Flash Images (*.bin *.img)"));
            QVERIFY2(withdrawn, "the job was not marked running, or its commands stayed offered, with the dialog open");
            QVERIFY(w->VerifyFlash1->isEnabled() && w->Bt_Flash->isEnabled());
            QVERIFY(!w->connection()->ctx()->io.jobRunning);
        }
        QCOMPARE(w->connection()->ctx()->reply_timeout, timeout);
        w->Bt_StartStop->click();
        w.reset();
        window = nullptr;
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_MAIN(TestWindowVerify)
#include "test_window_verify.moc"
