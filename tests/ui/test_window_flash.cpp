// The window's Flash and Flash Erase against the simulated box as a process:
// the file dialog and the message boxes answered by the test, the commands
// withdrawn while a job runs, the bar moved by the box's progress frames, the
// window closed in the middle of an upload, and closed during the erase, where
// the operator is asked first.
#include "window_fixture.h"

#include "common/sim_process.h"
#include "jobs/flash_job.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "texts/lang_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
const QString kBoxIp = QStringLiteral("127.0.0.63");   // no other test gives its simulator this address
const QString kReady = QStringLiteral("Box attached and ready");
const QString kCopying = QStringLiteral("box is flashing from its memory...");
const QString kUploading = QStringLiteral("Uploading file to box...");
const QString kErasing = QStringLiteral("erasing flash...");
const QString kCloseQuestion = QStringLiteral("The flash is being written. Closing the window now leaves the box unusable.");
constexpr int kImageSize = 0x30000;

// Answers the file dialog when it opens: checks its title and filter, picks
// `path`, or cancels when it is empty.
void answerFileDialog(const QString &path, QString *title, QStringList *filters)
{
    onFileDialog([=](QFileDialog *dialog) {
        *title = dialog->windowTitle();
        *filters = dialog->nameFilters();
        if (path.isEmpty())
            return dialog->reject();
        acceptFile(dialog, path);
    });
}

} // namespace

class TestWindowFlash : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList messages;
    QList<bool> answers;
    std::function<void()> onMessage;
    QString failAt;   // the question at which the operator's answer fails with an exception

    QString trace() const { return simTrace(dir); }
    // The requests the simulator has received since `from` (a size of its
    // trace); the PC's acknowledgements of the box's frames left out.
    QStringList requestsSince(qsizetype from) const
    {
        static const QRegularExpression in(QStringLiteral(" in serial op=(\\d+)"));
        QStringList ops;
        for (auto it = in.globalMatch(trace().mid(from)); it.hasNext();)
            if (const QString op = it.next().captured(1); op.toInt() != KX_OP_ACK)
                ops << op;
        return ops;
    }
    QString image()
    {
        QFile f(dir.filePath("box.img"));
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write(QByteArray(kImageSize, '\x5A'));
        return f.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        CurrentLanguage = QStringLiteral("ENG");
        TForm1::setMessageBoxHook([this](Panel::MsgKind, const QString &text) {
            messages << text;
            if (onMessage)
                onMessage();
            if (!failAt.isEmpty() && text == failAt)
                throw std::runtime_error("the operator's answer failed");
            return std::optional<bool>(answers.isEmpty() ? true : answers.takeFirst());
        });
    }

    void flashEraseAndCloseDuringUpload()
    {
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--box-ip", kBoxIp, "--trace", dir.filePath("trace.log"),
                                  "--flash-file", dir.filePath("flash.bin")}));
        auto w = attachedWindow(sim.ptyPath, kAttachWaitMs);
        QVERIFY2(w, "the box did not attach");
        messages.clear();

        // Flash: the dialog with the model's filter, the erase question (No), the notice.
        QString title;
        QStringList filters;
        answerFileDialog(image(), &title, &filters);
        bool withdrawn = false;
        onMessage = [&] {
            withdrawn = !w->Bt_Flash->isEnabled() && !w->Bt_Ping->isEnabled() && !w->Bt_FlashErase->isEnabled()
                        && w->Bt_StartStop->isEnabled();
        };
        QList<int> copyPositions;
        connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
            if (w->Lb_Status->text() == kCopying)
                copyPositions << v;
        });
        answers = {false};
        w->Bt_Flash->click();
        QCOMPARE(title, QStringLiteral("Select Image to flash"));
        QCOMPARE(filters, QStringList("Morvabox Flash Images (*.bin *.img)"));
        QCOMPARE(messages, QStringList({"Perform a flash-erase during the process?", "Box was flashed successfully"}));
        QVERIFY(withdrawn);
        QVERIFY2(std::any_of(copyPositions.begin(), copyPositions.end(), [](int v) { return v > 0 && v < 100; }),
                 "no progress frame moved the bar during the copy");
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
        QVERIFY(w->Bt_Flash->isEnabled());
        QVERIFY(w->Bt_FlashErase->isEnabled());

        // Flash Erase: the question (Yes), then the outcome in the status line only.
        messages.clear();
        answers = {true};
        w->Bt_FlashErase->click();
        QCOMPARE(messages, QStringList("Really erase entire flash without Bmon?"));
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("OK, flash erased"));
        QVERIFY(w->Bt_Flash->isEnabled());

        // The window closed during the upload: the job ends, the port is closed,
        // nothing is sent afterwards and no box waits for an operator.
        messages.clear();
        onMessage = nullptr;
        answers = {false};
        answerFileDialog(image(), &title, &filters);
        bool closed = false;
        connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
            if (!closed && v >= 4096 && w->Lb_Status->text() == kUploading) {
                closed = true;
                w->close();
            }
        });
        w->Bt_Flash->click();
        QVERIFY(closed);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->connection()->connected());
        QCOMPARE(messages, QStringList("Perform a flash-erase during the process?"));   // none after the close
        // The simulator notes the hang-up when it next looks at the line: on a
        // loaded machine that may take a while.
        QTRY_VERIFY_WITH_TIMEOUT(trace().contains("port closed by the tool"), 10000);
        QTest::qWait(100);   // anything the tool might still send would follow the close
        const QString t = trace();
        const qsizetype closedAt = t.indexOf("port closed by the tool");
        QVERIFY2(closedAt > 0, qPrintable(t.right(2000)));
        QVERIFY2(!t.mid(closedAt).contains(" in serial "), qPrintable(t.mid(closedAt)));
        w.reset();   // the window goes as at the program's end: the settings are written
        QCOMPARE(storedSettings().value("ComPort").toString(), sim.ptyPath);
        QCOMPARE(sim.stop(), 0);
    }

    // KX4020: a cancelled Flash dialog and No to the 2.Stage question send
    // nothing; Yes puts the second-stage loader into the flash.
    void cancelledFlashAndSecondStage()
    {
        SimProcess sim;
        const QString flash = dir.filePath(QStringLiteral("flash-nand.bin"));
        MORVABOX_START_SIM(sim, ({"--model", "KX4020", "--trace", dir.filePath("trace.log"), "--flash-file", flash}));
        auto w = attachedWindow(sim.ptyPath, kAttachWaitMs);
        QVERIFY2(w, "the box did not attach");
        QVERIFY(w->Bt_Flash2ndStage->isVisible());
        QVERIFY(w->Bt_Flash2ndStage->isEnabled());
        messages.clear();
        onMessage = nullptr;
        const qsizetype before = trace().size();

        QString title;
        QStringList filters;
        answerFileDialog(QString(), &title, &filters);
        w->Bt_Flash->click();
        QCOMPARE(filters, QStringList("Morvabox NAND Flash Images (*.nfi)"));
        answers = {false};
        w->Bt_Flash2ndStage->click();
        const QString question = QStringLiteral("This restores the 2nd stage bootloader only. Afterwards\r\n"
                                                "you can flash the box via browser or CompactFlash.\r\nContinue?");
        QCOMPARE(messages, QStringList(question));
        QTest::qWait(100);   // anything on its way to the box
        QCOMPARE(requestsSince(before), QStringList());
        QCOMPARE(w->Lb_Status->text(), kReady);
        QVERIFY(w->Bt_Flash->isEnabled());
        QVERIFY(w->Bt_Flash2ndStage->isEnabled());

        messages.clear();
        answers = {true};
        w->Bt_Flash2ndStage->click();
        QCOMPARE(messages, QStringList({question, "Box was flashed successfully"}));
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
        QVERIFY(w->Bt_Flash2ndStage->isEnabled());
        // The upload, the RAM check and the copy: a NAND box has no lock bits, erase or flash check.
        QString sent = requestsSince(before).join(' ');
        QVERIFY2(sent.endsWith(" 5 7 9") && sent.remove("5 ") == "7 9", qPrintable(sent));
        const QByteArray stage = secondStageImage();
        QFile file(flash);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(stage.size()) == stage);
        w->Bt_StartStop->click();
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }

    // A job that fails unexpectedly (here the operator's answer) is aborted:
    // the window says so and the program ends.
    void abortedJobEndsTheProgram()
    {
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--box-ip", kBoxIp, "--trace", dir.filePath("trace.log")}));
        auto w = attachedWindow(sim.ptyPath, kAttachWaitMs);
        QVERIFY2(w, "the box did not attach");
        messages.clear();
        onMessage = nullptr;
        failAt = QStringLiteral("Perform a flash-erase during the process?");
        QString title;
        QStringList filters;
        answerFileDialog(image(), &title, &filters);
        const qsizetype before = trace().size();
        QTimer::singleShot(0, w.get(), [&w] { w->Bt_Flash->click(); });
        const bool ended = messageLoopEnds(kAttachWaitMs);
        failAt.clear();
        QVERIFY(ended);
        QCOMPARE(messages, QStringList({"Perform a flash-erase during the process?", "Aborted by User, Exiting"}));
        QCOMPARE(requestsSince(before), QStringList());   // the question comes before the upload
        if (w->connection()->connected())
            w->Bt_StartStop->click();
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }

    // Closed during the erase: the question first. Keep working lets the job
    // finish with the image in the flash; Close anyway closes at once.
    void closeDuringErase_data()
    {
        QTest::addColumn<bool>("closeAnyway");
        QTest::newRow("Keep working") << false;
        QTest::newRow("Close anyway") << true;
    }
    void closeDuringErase()
    {
        QFETCH(bool, closeAnyway);
        SimProcess sim;
        const QString flash = dir.filePath(QStringLiteral("flash-close-%1.bin").arg(closeAnyway));
        // Each block's erase takes a while, so the close lands inside it.
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--box-ip", kBoxIp, "--erase-ms", "200", "--flash-file", flash}));
        auto w = attachedWindow(sim.ptyPath, kAttachWaitMs);
        QVERIFY2(w, "the box did not attach");
        messages.clear();
        onMessage = nullptr;
        QString title;
        QStringList filters;
        answerFileDialog(image(), &title, &filters);
        answers = {false, closeAnyway};   // no erase after the copy; then the close question
        bool closed = false;
        connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
            if (!closed && v > 0 && w->Lb_Status->text() == kErasing) {
                closed = true;
                w->close();
            }
        });
        w->Bt_Flash->click();
        QVERIFY(closed);
        QFile file(flash);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const bool whole = file.read(kImageSize) == QByteArray(kImageSize, '\x5A');
        if (closeAnyway) {
            QCOMPARE(messages, QStringList({"Perform a flash-erase during the process?", kCloseQuestion}));
            QVERIFY(!w->isVisible());
            QVERIFY(!w->connection()->connected());
            QVERIFY(!whole);
        } else {
            QCOMPARE(messages, QStringList({"Perform a flash-erase during the process?", kCloseQuestion,
                                            "Box was flashed successfully"}));
            QVERIFY(w->isVisible());
            QCOMPARE(w->Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
            QVERIFY(whole);
            w->Bt_StartStop->click();
        }
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_MAIN(TestWindowFlash)
#include "test_window_flash.moc"
