// The link lost under a job in the window, against the simulated box as a
// process: the simulator killed (its pseudo-terminal hangs up) while the job
// sends its requests or while its first dialog or question is open, and the
// UDP socket refusing the job's datagrams. Every job ends with its failure and
// text 75 saying the step it was in; the window stays with its log and offers
// Connect; nothing takes the abort path meant for the operator's own abort.
//
// The box restarting under the window: switched off and on during the
// flash-loader's upload, and falling back to its boot code during the flash's
// upload to RAM. Either way the window says so once, with the flash
// untouched, and then shows the link as it is: connected, not attached (Ping,
// Flash, Erase and Backup withdrawn, Disconnect offered), waiting for the
// box's banner; the box switched off and on again is loaded and attached as
// after Connect.
#include "window_fixture.h"

#include "boot/connection.h"
#include "common/sim_process.h"
#include "link/kxtest.h"
#include "texts/lang_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr int kAttachWaitMs = 30000;   // power-on to attached is ~3 s at full speed; generous for a loaded machine
constexpr int kHangUpWaitMs = 10000;   // the hang-up is seen at the port's next event or line check
const QString kReady = QStringLiteral("Box attached and ready");
const QString kLost = QStringLiteral("Connection to the COM-Port lost, please check the cable and connect again.");
const QString kAborted = QStringLiteral("Aborted by User, Exiting");
const QString kUploading = QStringLiteral("Uploading file to box...");
const QString kRestarted =
    QStringLiteral("The box restarted: its boot banner came again and its flash-loader no longer runs.");
const QString kUntouched = QStringLiteral("Its flash was not touched. Switch the box off and on and run the job again.");
constexpr int kImageSize = 0x30000;
// The attach and its Ping take 2 requests; the flash's upload 192 after them.
constexpr int kDuringUpload = 50;

enum class Job { Flash, Erase, Backup, SecondStage, Verify };
enum class When { Requests, FirstDialog };
enum class Restart { LoaderUpload, FlashUpload };

} // namespace

Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(When)
Q_DECLARE_METATYPE(Restart)

class TestWindowPortLoss : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList messages;
    std::function<void()> onMessage;

    QString image() const { return dir.filePath("box.img"); }

private slots:
    void initTestCase()
    {
        recordMessageBoxes(&messages, &onMessage);
        useTemporarySettings(dir);
        CurrentLanguage = QStringLiteral("ENG");
        QFile f(image());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kImageSize, '\x5A'));
    }

    void lostUnderJob_data()
    {
        QTest::addColumn<Job>("job");
        QTest::addColumn<When>("when");
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("step");   // the status text at which the link goes; empty: the first dialog
        QTest::newRow("flash, uploading") << Job::Flash << When::Requests << false << "KX210" << kUploading;
        QTest::newRow("flash, file dialog open") << Job::Flash << When::FirstDialog << false << "KX210" << "";
        QTest::newRow("erase, erasing")
            << Job::Erase << When::Requests << false << "KX210"
            << "erasing complete flash (without bmon stage of course)...";
        QTest::newRow("erase, question open") << Job::Erase << When::FirstDialog << false << "KX210" << "";
        QTest::newRow("backup, downloading")
            << Job::Backup << When::Requests << false << "KX4000" << "downloading image from box...";
        QTest::newRow("backup, save dialog open") << Job::Backup << When::FirstDialog << false << "KX4000" << "";
        QTest::newRow("2nd stage, uploading") << Job::SecondStage << When::Requests << false << "KX4020" << kUploading;
        QTest::newRow("2nd stage, question open") << Job::SecondStage << When::FirstDialog << false << "KX4020" << "";
        QTest::newRow("verify, file dialog open") << Job::Verify << When::FirstDialog << false << "KX210" << "";
        QTest::newRow("verify, comparing")
            << Job::Verify << When::Requests << false << "KX210" << "calculating CRC32 on STB's flash...";
        QTest::newRow("flash over UDP, sends refused") << Job::Flash << When::Requests << true << "KX210" << kUploading;
    }
    void lostUnderJob()
    {
        QFETCH(Job, job);
        QFETCH(When, when);
        QFETCH(bool, udp);
        QFETCH(QString, model);
        QFETCH(QString, step);
        SimProcess sim;
        // Each erase block takes a while, so the loss lands inside the erase.
        MORVABOX_START_SIM(sim, ({"--model", model, "--erase-ms", "50", "--flash-file", dir.filePath(model + ".bin")}));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        if (udp) {
            w->CB_UseNet->setChecked(true);
            if (!w->localAddresses().contains(sim.pcIp))
                w->CBox_IPs->addItem(sim.pcIp);
            w->PcIP->setText(sim.pcIp);
            w->BoxIP->setText(sim.boxIp);
        }
        w->Bt_StartStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
        QCOMPARE(w->connection()->ctx()->use_net, uint8_t(udp));
        const QString before = w->Memo->toPlainText();
        messages.clear();

        // The link goes: the simulator killed (the line hangs up), or the socket unbound.
        bool gone = false;
        const auto loseLink = [&] {
            gone = true;
            if (udp) {
                w->connection()->udp().setBound(false);
                return;
            }
            sim.process().kill();
            QVERIFY(QTest::qWaitFor([&] { return !w->connection()->comPort().isOpen(); }, kHangUpWaitMs));
        };
        onMessage = [&] {
            if (when == When::FirstDialog && !gone && (job == Job::Erase || job == Job::SecondStage))
                loseLink();   // the question is the job's first dialog
        };
        connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
            if (when == When::Requests && !gone && v > 0 && w->Lb_Status->text() == step)
                loseLink();
        });
        const QString backup = dir.filePath("backup.img");
        if (job == Job::Flash || job == Job::Backup || job == Job::Verify)
            onFileDialog([&, path = job == Job::Backup ? backup : image()](QFileDialog *dialog) {
                if (when == When::FirstDialog)
                    loseLink();
                acceptFile(dialog, path);
            });
        if (job == Job::Verify) {
            // With the block list the bar moves while it compares: the loss lands there.
            w->ChangedOnly1->setChecked(when == When::Requests);
            QVERIFY(w->VerifyFlash1->isEnabled());
            w->VerifyFlash1->trigger();
        } else {
            QPushButton *button = job == Job::Flash    ? w->Bt_Flash
                                  : job == Job::Erase  ? w->Bt_FlashErase
                                  : job == Job::Backup ? w->Bt_Backup
                                                       : w->Bt_Flash2ndStage;
            QVERIFY(button->isVisible() && button->isEnabled());
            button->click();
        }
        QVERIFY(gone);

        // The job's failure with text 75 and its step, once, and nothing asked after the loss.
        const QString log = w->Memo->toPlainText();
        const QString line = step.isEmpty() ? kLost : step + QLatin1Char(' ') + kLost;
        QVERIFY2(!messages.contains(kAborted), qPrintable(messages.join('|')));
        const QStringList errors = messages.filter(kLost);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(line), qPrintable(errors.first()));
        if (when == When::FirstDialog)
            QCOMPARE(messages.size(), job == Job::Erase || job == Job::SecondStage ? 2 : 1);   // the question, if any, and the error
        if (udp)
            QVERIFY2(errors.first().contains("the UDP socket is not bound"), qPrintable(errors.first()));
        QVERIFY2(log.contains(line), qPrintable(log.right(1500)));
        QVERIFY2(!log.contains(kAborted), qPrintable(log.right(1500)));
        QVERIFY2(w->Lb_Status->text().startsWith(line), qPrintable(w->Lb_Status->text()));
        QVERIFY(!QFile::exists(backup));

        // The window stays with its log; the connection is closed and Connect offered.
        QTest::qWait(50);   // a request to end the program would be taken here
        QVERIFY(w->isVisible());
        QVERIFY2(log.startsWith(before), "the log before the job was lost");
        QVERIFY(!w->connection()->connected());
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Connect"));
        QVERIFY(w->Bt_StartStop->isEnabled());
        QVERIFY(w->Bt_Exit->isEnabled());
        QVERIFY(w->ComComboBox1->isEnabled());
        QVERIFY(!w->Bt_Flash->isEnabled());
        QVERIFY(!w->Bt_Ping->isEnabled());
        onMessage = nullptr;
        w.reset();
        sim.stop();
    }

    void restartShowsTheLinkNotAttached_data()
    {
        QTest::addColumn<Restart>("when");
        QTest::addColumn<QString>("status");   // the status line after the restart
        QTest::newRow("loader upload, switched off and on") << Restart::LoaderUpload << kRestarted;
        QTest::newRow("flash's upload to RAM, box back at its boot code")
            << Restart::FlashUpload << "Uploading file to box... " + kRestarted;
    }
    void restartShowsTheLinkNotAttached()
    {
        QFETCH(Restart, when);
        QFETCH(QString, status);
        SimProcess sim;
        const QString flashPath = dir.filePath("flash.bin");
        QFile::remove(flashPath);
        QStringList simArgs{"--model", "KX210", "--flash-file", flashPath};
        if (when == Restart::FlashUpload)
            simArgs << "--reboot-after" << QString::number(kDuringUpload);
        MORVABOX_START_SIM(sim, (simArgs));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        w->CB_UseNet->setChecked(false);   // the serial line only, whatever an earlier case stored
        messages.clear();
        bool cycled = false;
        if (when == Restart::LoaderUpload)
            connect(w->PB_Progress, &QProgressBar::valueChanged, this, [&](int v) {
                if (!cycled && v > 0 && w->Lb_Status->text() == QLatin1String("uploading flash-loader...")) {
                    cycled = true;
                    sim.powerCycle();
                }
            });
        w->Bt_StartStop->click();
        QByteArray before;
        if (when == Restart::FlashUpload) {
            QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
            QFile f(flashPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
            onFileDialog([&](QFileDialog *dialog) { acceptFile(dialog, image()); });
            QVERIFY(w->Bt_Flash->isEnabled());
            w->Bt_Flash->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), status, kAttachWaitMs);

        // Said once: the status line and the log, and one error box with the flash's state
        // (after the flash's question about the erase after the copy).
        QCOMPARE(messages.filter(kRestarted), QStringList(status + "\n\n" + kUntouched));
        QCOMPARE(messages.size(), when == Restart::FlashUpload ? 2 : 1);
        QCOMPARE(w->Memo->toPlainText().count(status), 1);
        if (when == Restart::FlashUpload) {
            QFile f(flashPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == before);
        }

        // The link as it is: connected but not attached, as after a Connect the box has not answered yet.
        QTest::qWait(50);   // a closing or a second report would come here
        QVERIFY(w->isVisible());
        QVERIFY(w->connection()->connected());
        QCOMPARE(w->connection()->ctx()->link_state, int32_t(KX_LINK_DETACHED));
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Disconnect"));
        QVERIFY(w->Bt_StartStop->isEnabled());
        QVERIFY(!w->Bt_Ping->isEnabled());
        QVERIFY(!w->Bt_Flash->isEnabled());
        QVERIFY(!w->Bt_FlashErase->isEnabled());
        QVERIFY(!w->Bt_Backup->isEnabled());
        QVERIFY(!w->ComComboBox1->isEnabled());

        // Switched off and on, the box is loaded and attached again on the same connection.
        sim.powerCycle();
        QTRY_COMPARE_WITH_TIMEOUT(w->Lb_Status->text(), kReady, kAttachWaitMs);
        QVERIFY(w->Bt_Ping->isEnabled());
        QVERIFY(w->Bt_Flash->isEnabled());
        QCOMPARE(messages.filter(kRestarted).size(), 1);
        w->connection()->disconnectBox();
        w.reset();
        sim.stop();
    }
};

QTEST_MAIN(TestWindowPortLoss)
#include "test_window_portloss.moc"
