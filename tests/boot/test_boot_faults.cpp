// A box that misbehaves during the boot: it stops reading the serial line
// during the loader upload, never hears the attach, or its serial line goes
// away for good.
#include "boot_rig.h"

#include <QtTest>

class TestBootFaults : public QObject {
    Q_OBJECT
private slots:
    void init() { DebugLevel = 1; resetTimeFormat(); }
    void stalledReader_data();
    void stalledReader();
    void unansweredAttachTriesAgainOnNextDiscover();
    void portGoneAway_data();
    void portGoneAway();
};

void TestBootFaults::stalledReader_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("writeCameBackShort");
    // The blocks go out at line speed, so the pseudo-terminal's buffer (about
    // 64 KiB) absorbs a short stall; the KX4020's 103 KB loader fills it after
    // some 7 s, and the port counts as failed when no byte has left for 3 s.
    QTest::newRow("stall the buffer absorbs") << "KX210" << 2000 << true << false;
    QTest::newRow("stall past the failed-port limit") << "KX4020" << 15000 << false << true;
}

void TestBootFaults::stalledReader()
{
    QFETCH(QString, model);
    QFETCH(int, stallMs);
    QFETCH(bool, delivered);
    QFETCH(bool, writeCameBackShort);

    BootRig rig;
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--model", model, "--stall-read", QString::number(stallMs), "--trace", rig.tracePath()}));
    rig.panel.port = sim.ptyPath;
    QCOMPARE(rig.box.connectBox(), BoxConnection::ConnectResult::Connected);
    QVERIFY(rig.waitUntil([&] { return rig.panel.status == kReady || rig.panel.calls.contains("terminate"); }));

    QVERIFY(rig.trace().contains("fault: serial line not read"));
    QCOMPARE(rig.panel.log.contains("ERROR IN Write"), writeCameBackShort);
    if (delivered) {
        QCOMPARE(rig.panel.status, kReady);
        QVERIFY(rig.trace().contains("loader received intact"));
        QCOMPARE(rig.panel.progPos, rig.panel.progMax);
    } else {
        // Nothing left the PC for the failed-port limit: reported, the program ends.
        QCOMPARE(rig.panel.calls.mid(rig.panel.calls.size() - 2),
                 QStringList({"box:Error:Aborted by User, Exiting", "terminate"}));
        QVERIFY(rig.panel.progPos < rig.panel.progMax);
        rig.box.disconnectBox();
    }
}

void TestBootFaults::unansweredAttachTriesAgainOnNextDiscover()
{
    BootRig rig;
    SimProcess sim;
    // The box hears nothing the PC sends once its loader runs; it keeps announcing itself.
    MORVABOX_START_SIM(sim, ({"--drop", "1:in", "--trace", rig.tracePath()}));
    rig.panel.port = sim.ptyPath;
    QCOMPARE(rig.box.connectBox(), BoxConnection::ConnectResult::Connected);
    QVERIFY(rig.waitForStatus(kAborted));
    QCOMPARE(rig.panel.log.count("attach failed!"), 1);
    QCOMPARE(rig.trace().count("in serial op=1 seq=0"), KX_MAX_TRANSMISSIONS);
    QVERIFY(rig.panel.calls.contains("pingEnabled:0"));
    QVERIFY(!rig.panel.calls.contains("ping"));

    // The next discover starts a fresh attempt with a fresh attach frame.
    QVERIFY(rig.waitUntil([&] { return rig.trace().count("in serial op=1 seq=0") > KX_MAX_TRANSMISSIONS; }, 5000));
    rig.box.disconnectBox();
}

enum class Phase { AwaitingBanner, Uploading, Attached };
Q_DECLARE_METATYPE(Phase)

void TestBootFaults::portGoneAway_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::newRow("waiting for the banner") << Phase::AwaitingBanner;
    QTest::newRow("during the loader upload") << Phase::Uploading;
    QTest::newRow("attached, no job running") << Phase::Attached;
}

// The simulator ends, so the pseudo-terminal's other side is gone for good.
void TestBootFaults::portGoneAway()
{
    QFETCH(Phase, phase);
    BootRig rig;
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--power-on-delay", phase == Phase::AwaitingBanner ? "60000" : "300"}));
    rig.panel.port = sim.ptyPath;
    QCOMPARE(rig.box.connectBox(), BoxConnection::ConnectResult::Connected);
    if (phase == Phase::Uploading)
        rig.panel.onProgress = [&](int pos) {
            if (pos > 0 && pos < 20000 && rig.panel.status == QLatin1String("uploading flash-loader..."))
                sim.process().kill();
        };
    if (phase == Phase::Attached)
        QVERIFY(rig.attached());
    if (phase != Phase::Uploading)
        sim.process().kill();

    const QString lost = QStringLiteral("Connection to the COM-Port lost, please check the cable and connect again.");
    QVERIFY(rig.waitUntil([&] { return rig.box.interruption() != BoxConnection::Interruption::None; }, 10000));
    rig.waitUntil([] { return false; }, 500);   // a spinning port would report errors meanwhile
    QVERIFY2(rig.panel.log.count(QLatin1String("COM: ")) <= 1, qPrintable(rig.panel.log.right(400)));
    if (phase == Phase::Uploading) {
        QCOMPARE(rig.box.interruption(), BoxConnection::Interruption::ProgramEnds);
        QCOMPARE(rig.panel.calls.mid(rig.panel.calls.size() - 2),
                 QStringList({"box:Error:Aborted by User, Exiting", "terminate"}));
        QVERIFY(!rig.panel.calls.contains("box:Error:" + lost));
        rig.box.disconnectBox();
    } else {
        QCOMPARE(rig.box.interruption(), BoxConnection::Interruption::PortLost);
        QVERIFY(rig.panel.calls.contains("box:Error:" + lost));
        QVERIFY(rig.panel.log.contains(lost));   // a level-0 line
        QVERIFY(!rig.box.connected());
        QVERIFY(!rig.box.comPort().isOpen());
    }
}

QTEST_GUILESS_MAIN(TestBootFaults)
#include "test_boot_faults.moc"
