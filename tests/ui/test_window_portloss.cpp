// The link lost under a job in the window, against the simulated box as a
// process: the simulator killed (its pseudo-terminal hangs up) while the job
// sends its requests or while its first dialog or question is open, and the
// UDP socket refusing the job's datagrams. Every job ends with its failure and
// text 75 saying the step it was in; the window stays with its log and offers
// Connect; nothing takes the abort path meant for the operator's own abort.
#include "window_fixture.h"

#include "common/sim_process.h"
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
constexpr int kImageSize = 0x30000;

enum class Job { Flash, Erase, Backup, SecondStage, Verify };
enum class When { Requests, FirstDialog };

} // namespace

Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(When)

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
};

QTEST_MAIN(TestWindowPortLoss)
#include "test_window_portloss.moc"
