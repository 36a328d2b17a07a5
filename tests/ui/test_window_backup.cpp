// The window's Backup against the simulated box as a process: the save dialog
// answered by the test (cancelled, a missing folder, then a file), the
// commands withdrawn while the job runs, the file the simulator's flash, and
// a Disconnect during the download.
#include "window_fixture.h"

#include "common/sim_process.h"
#include "texts/lang_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
constexpr int kOsArea = 0x7C0000;
const QString kReady = QStringLiteral("Box attached and ready");
const QString kDownloading = QStringLiteral("downloading image from box...");

struct SeenDialog {
    QStringList filters;
    bool confirmsOverwrite = false;
    QString suffix;
};

// Answers the next file dialog: picks `path`, or cancels when it is empty.
void answerFileDialog(const QString &path, SeenDialog *seen)
{
    onFileDialog([=](QFileDialog *dialog) {
        seen->filters = dialog->nameFilters();
        seen->confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen->suffix = dialog->defaultSuffix();
        if (path.isEmpty())
            return dialog->reject();
        acceptFile(dialog, path);
    });
}

} // namespace

class TestWindowBackup : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList messages;
    std::function<void()> onMessage;

    QString trace() const { return simTrace(dir); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        CurrentLanguage = QStringLiteral("ENG");
        recordMessageBoxes(&messages, &onMessage);
    }

    void backupCancelledSavedAndDisconnected()
    {
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX4000", "--trace", dir.filePath("trace.log"), "--flash-file",
                                  dir.filePath("flash.bin")}));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        w->Bt_StartStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
        QVERIFY(w->Bt_Backup->isVisible() && w->Bt_Backup->isEnabled());
        messages.clear();

        // Cancelled: nothing sent, nothing shown, the commands offered again.
        SeenDialog seen;
        answerFileDialog(QString(), &seen);
        w->Bt_Backup->click();
        QCOMPARE(seen.filters, QStringList("Morvabox Flash Images (*.bin *.img)"));
        QVERIFY(seen.confirmsOverwrite);
        QCOMPARE(seen.suffix, QString());
        QCOMPARE(messages, QStringList());
        QVERIFY(!trace().contains(" op=6 "));
        QVERIFY(w->Bt_Backup->isEnabled());
        QCOMPARE(w->Lb_Status->text(), kReady);

        // A name in a missing folder is refused and the dialog opens again;
        // then a name without an extension, saved as it is.
        const QString path = dir.filePath("backup-of-box");
        answerFileDialog(dir.filePath("missing/box.img"), &seen);
        bool withdrawn = false;
        onMessage = [&] {
            if (messages.size() == 1)
                answerFileDialog(path, &seen);
            else
                withdrawn = !w->Bt_Backup->isEnabled() && !w->Bt_Flash->isEnabled() && !w->Bt_Ping->isEnabled()
                            && w->Bt_StartStop->isEnabled();
        };
        w->Bt_Backup->click();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[0].startsWith("The folder ")
                     && messages[0].endsWith("missing does not exist. Choose an existing folder."),
                 qPrintable(messages[0]));
        QCOMPARE(messages[1], "Backup saved");
        QVERIFY(withdrawn);
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("Backup finished"));
        QVERIFY(w->Bt_Backup->isEnabled());
        QFile saved(path), flash(dir.filePath("flash.bin"));
        QVERIFY(saved.open(QIODevice::ReadOnly) && flash.open(QIODevice::ReadOnly));
        QVERIFY2(saved.readAll() == flash.read(kOsArea), "the backup differs from the simulator's flash");

        // Disconnect during the download: the job says it was stopped and wrote nothing.
        messages.clear();
        onMessage = nullptr;
        const QString second = dir.filePath("second.img");
        answerFileDialog(second, &seen);
        connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
            if (v >= 20 * 10240 && w->Lb_Status->text() == kDownloading && w->connection()->connected())
                w->Bt_StartStop->click();
        });
        w->Bt_Backup->click();
        QVERIFY(!w->connection()->connected());
        QCOMPARE(messages, QStringList("Backup stopped by Disconnect; no file was written."));
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("Backup stopped by Disconnect; no file was written."));
        QCOMPARE(w->PB_Progress->value(), 0);
        QVERIFY(!QFile::exists(second));
        QVERIFY(!w->Bt_Backup->isVisible());
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_MAIN(TestWindowBackup)
#include "test_window_backup.moc"
