// The Options menu's "Flash only changed blocks" against the simulated box:
// off at the start, its captions in both languages, offered while attached
// and withdrawn during a job; on KX4020 withdrawn, and Flash writes the
// whole image even with the entry checked.
#include "window_fixture.h"

#include "common/sim_process.h"
#include "texts/lang_text.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
const QString kBoxIp = QStringLiteral("127.0.0.65");   // no other test gives its simulator this address
const QString kReady = QStringLiteral("Box attached and ready");
constexpr int kImageSize = 0x30000;    // two blocks, the second partial

void answerFileDialog(const QString &path)
{
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return answerFileDialog(path);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

class TestWindowIncremental : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int messages = 0;              // message boxes of the job
    bool optionsDuringJob = false; // the Options menu was usable at one of them
    TForm1 *window = nullptr;      // the window whose job asks

    QString trace() const { return simTrace(dir); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        TForm1::setMessageBoxHook([this](Panel::MsgKind, const QString &) {
            ++messages;
            optionsDuringJob = optionsDuringJob || (window && window->Options1->menuAction()->isEnabled());
            return std::optional<bool>(false);   // erase after the copy: No
        });
    }

    void captions()
    {
        auto w = makeWindow(QStringLiteral("German"));
        QCOMPARE(w->Options1->title(), QStringLiteral("Optionen"));
        QCOMPARE(w->ChangedOnly1->text(), QStringLiteral("Nur geänderte Blöcke flashen"));
        w->English1Click();
        QCOMPARE(w->Options1->title(), QStringLiteral("Options"));
        QCOMPARE(w->ChangedOnly1->text(), QStringLiteral("Flash only changed blocks"));
        QVERIFY(w->ChangedOnly1->isCheckable());
        QVERIFY(!w->ChangedOnly1->isChecked());
        QVERIFY(w->ChangedOnly1->isEnabled());
    }

    void flashFollowsTheEntry_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("imageName");
        QTest::addColumn<bool>("offered");
        QTest::newRow("KX210: only the changed blocks") << "KX210" << "box.img" << true;
        QTest::newRow("KX4020: withdrawn, a full flash") << "KX4020" << "box.nfi" << false;
    }
    void flashFollowsTheEntry()
    {
        QFETCH(QString, model);
        QFETCH(QString, imageName);
        QFETCH(bool, offered);
        CurrentLanguage = QStringLiteral("ENG");
        QFile::remove(dir.filePath("trace.log"));
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", model, "--box-ip", kBoxIp, "--trace", dir.filePath("trace.log")}));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        w->ChangedOnly1->setChecked(true);   // checked before the box is known
        w->Bt_StartStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
        QVERIFY(!w->Datei1->menuAction()->isEnabled());
        QVERIFY(w->Options1->menuAction()->isEnabled());
        QCOMPARE(w->ChangedOnly1->isEnabled(), offered);

        QFile image(dir.filePath(imageName));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(kImageSize, '\x5A')) == kImageSize);
        image.close();
        const qsizetype from = trace().size();
        messages = 0;
        optionsDuringJob = false;
        window = w.get();
        answerFileDialog(image.fileName());
        w->Bt_Flash->click();
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
        QVERIFY(w->Options1->menuAction()->isEnabled());
        QVERIFY(messages > 0);
        QVERIFY2(!optionsDuringJob, "the Options menu stayed usable during the job");

        // Incremental: the blocks are compared before the first upload.
        const QString job = trace().mid(from);
        const qsizetype firstUpload = job.indexOf(" op=5 ");
        const qsizetype firstCrc = job.indexOf(" op=7 ");
        QVERIFY(firstUpload > 0);
        QCOMPARE(firstCrc >= 0 && firstCrc < firstUpload, offered);
        QCOMPARE(w->Memo->toPlainText().contains("2 of 2 blocks differ"), offered);
        w->Bt_StartStop->click();
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_MAIN(TestWindowIncremental)
#include "test_window_incremental.moc"
