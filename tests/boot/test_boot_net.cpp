// Connect in network mode: the address checks, the probe of the box address
// with its MAC check, and a box that is driven over UDP after the attach:
// on loopback, and on a veth pair into a network namespace where the PC's
// ARP table holds the simulated box's real MAC address.
#include "boot_rig.h"
#include "box_namespace.h"

#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kPrepared = QStringLiteral("Connection prepared, now switch on the morvabox!");

QString foreignWarning(const QString &ip)
{
    return QStringLiteral("box:Warning:There is something alive with the ip %1\r\nin your network which is not a "
                          "Morvabox.\r\nMorvaUP may not work properly.").arg(ip);
}

} // namespace

class TestBootNet : public QObject {
    Q_OBJECT
private slots:
    void init() { DebugLevel = 1; resetTimeFormat(); }
    void refusedAddresses_data();
    void refusedAddresses();
    void noPortChosen();
    void loopbackBoxOverUdp();
    void macCheckInNamespace_data();
    void macCheckInNamespace();
};

void TestBootNet::refusedAddresses_data()
{
    QTest::addColumn<QString>("port");    // empty: a pseudo-terminal that works
    QTest::addColumn<QString>("pcIp");
    QTest::addColumn<QString>("boxIp");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    const QString badPc = QStringLiteral("Invalid PC-IP, please select a valid one.");
    const QString badBox = QStringLiteral("Invalid Box-IP, please enter a valid one.");
    const int pc = int(BoxConnection::ConnectResult::BadPcIp), box = int(BoxConnection::ConnectResult::BadBoxIp);
    QTest::newRow("PC address typed, not the PC's") << QString() << "10.9.9.9" << "10.9.9.19" << pc << badPc;
    QTest::newRow("box octet above 255") << QString() << "127.0.0.1" << "192.168.0.300" << box << badBox;
    QTest::newRow("box address of three numbers") << QString() << "127.0.0.1" << "192.168.0" << box << badBox;
    QTest::newRow("box address a name") << QString() << "127.0.0.1" << "morvabox.local" << box << badBox;
    QTest::newRow("box address with a blank") << QString() << "127.0.0.1" << "192.168.0.10 " << box << badBox;
    QTest::newRow("box address empty") << QString() << "127.0.0.1" << "" << box << badBox;
    // Read as octal elsewhere (010 is 8): refused rather than sent somewhere else.
    QTest::newRow("box octet 010") << QString() << "127.0.0.1" << "127.0.0.010" << box << badBox;
    QTest::newRow("box octet 00") << QString() << "127.0.0.1" << "127.00.0.11" << box << badBox;
    // The operator learns why the port failed, not only that it did.
    QTest::newRow("port missing") << "/dev/no-such-morvabox-port" << "127.0.0.1" << "127.0.0.11"
                                  << int(BoxConnection::ConnectResult::PortFailed)
                                  << "Unable to open COM-Port, Aborting\n\nThe serial port /dev/no-such-morvabox-port does not exist. Connect the adapter or choose another port.";
}

void TestBootNet::refusedAddresses()
{
    QFETCH(QString, port);
    QFETCH(QString, pcIp);
    QFETCH(QString, boxIp);
    QFETCH(int, result);
    QFETCH(QString, text);
    SparePty pty;
    QVERIFY(!pty.path.isEmpty());
    BootRig rig;
    rig.panel.port = port.isEmpty() ? pty.path : port;
    rig.panel.useNet = true;
    rig.panel.addresses = {"127.0.0.1"};
    rig.panel.pcIp = pcIp;
    rig.panel.boxIp = boxIp;
    QCOMPARE(int(rig.box.connectBox()), result);
    QCOMPARE(rig.panel.calls, QStringList{"box:Error:" + text});
    QVERIFY(!rig.box.connected());
}

// A machine without serial ports offers none: the operator learns what to do.
void TestBootNet::noPortChosen()
{
    BootRig rig;
    QCOMPARE(rig.box.connectBox(), BoxConnection::ConnectResult::PortFailed);
    QCOMPARE(rig.panel.calls, QStringList{"box:Error:Unable to open COM-Port, Aborting\n\nNo serial port chosen. "
                                          "Connect a serial adapter or enter the port's device path."});
    // In German too (text 82), not with an English reason behind a German line.
    CurrentLanguage = QStringLiteral("GER");
    rig.panel.calls.clear();
    rig.box.connectBox();
    CurrentLanguage = QStringLiteral("ENG");
    QVERIFY2(rig.panel.calls.value(0).endsWith(QStringLiteral("Keine serielle Schnittstelle gewählt. Bitte einen seriellen "
                                                              "Adapter anschließen oder den Gerätepfad der Schnittstelle angeben.")),
             qPrintable(rig.panel.calls.join('|')));
}

void TestBootNet::loopbackBoxOverUdp()
{
    BootRig rig;
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--trace", rig.tracePath()}));
    rig.panel.port = sim.ptyPath;
    rig.panel.useNet = true;
    rig.panel.addresses = {"127.0.0.1"};
    rig.panel.pcIp = "127.0.0.1";
    rig.panel.boxIp = sim.boxIp;
    QCOMPARE(rig.box.connectBox(), BoxConnection::ConnectResult::Connected);

    // Loopback answers the echo but has no ARP entry: an empty MAC, the warning once.
    QCOMPARE(rig.panel.calls.count(foreignWarning(sim.boxIp)), 1);
    QVERIFY(rig.panel.log.contains("Found MAC \r\n"));
    QVERIFY(rig.panel.log.contains("Found MAC  for IP " + sim.boxIp));
    QCOMPARE(rig.panel.status, kPrepared);

    QVERIFY2(rig.attached(), qPrintable(rig.panel.calls.join('\n') + rig.trace()));
    QCOMPARE(rig.box.ctx()->transport, 1);
    QCOMPARE(rig.box.ctx()->use_net, uint8_t(1));
    const QString trace = rig.trace();
    QVERIFY(trace.contains("in serial op=1 seq=0"));   // the attach itself on the serial line
    QVERIFY2(trace.contains("in udp op=4 seq=1"), qPrintable(trace));
    QVERIFY(trace.contains("out udp op=3 seq=1 len=11 value=31337"));
    rig.box.disconnectBox();
    QVERIFY(!rig.box.udp().isBound());
}

void TestBootNet::macCheckInNamespace_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("goOn");        // the operator's answer to a question
    QTest::addColumn<bool>("warned");      // text 4: something that is no Morvabox
    QTest::addColumn<bool>("asked");       // text 105: another Morvabox answers
    QTest::newRow("Morvabox MAC, operator goes on") << "02:4b:7d:00:00:42" << true << false << true;
    QTest::newRow("Morvabox MAC, operator stops") << "02:4b:7d:00:00:42" << false << false << true;
    QTest::newRow("foreign MAC") << "02:11:22:33:44:55" << true << true << false;
}

// The box to be flashed is still off at Connect: whatever answers at its
// address is something else, and a Morvabox there is another one.
void TestBootNet::macCheckInNamespace()
{
    QFETCH(QString, mac);
    QFETCH(bool, goOn);
    QFETCH(bool, warned);
    QFETCH(bool, asked);
    if (const QString why = BoxNamespace::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QString simPath, why;
    if (!SimProcess::available(&simPath, &why))
        QSKIP(qPrintable(why));
    BoxNamespace net;
    if (!net.make(mac)) {
        if (!net.made)
            QSKIP(qPrintable("cannot make a network namespace here: " + net.error));
        QFAIL(qPrintable(net.error));
    }

    BootRig rig;
    SimProcess sim;
    QVERIFY2(sim.start("ip", {"netns", "exec", net.ns, simPath, "--box-ip", BoxNamespace::kBoxIp, "--trace", rig.tracePath()}, &why),
             qPrintable(why));
    rig.panel.port = sim.ptyPath;
    rig.panel.useNet = true;
    rig.panel.addresses = {BoxNamespace::kPcIp};
    rig.panel.pcIp = BoxNamespace::kPcIp;
    rig.panel.boxIp = BoxNamespace::kBoxIp;
    rig.panel.answers = {goOn};
    QCOMPARE(rig.box.connectBox(), goOn ? BoxConnection::ConnectResult::Connected
                                        : BoxConnection::ConnectResult::OtherBoxAnswers);

    const QString macText = mac.toUpper().replace(':', '-');
    QVERIFY2(rig.panel.log.contains("Found MAC " + macText), qPrintable(rig.panel.log));
    QCOMPARE(rig.panel.calls.count(foreignWarning(BoxNamespace::kBoxIp)), warned ? 1 : 0);
    const QString question = QStringLiteral(
        "box:Question:Another Morvabox answers at the ip %1, possibly still running its loader from an earlier "
        "connection.\r\nThe flash could reach that box instead of the one on the serial line.\r\nSwitch that box off "
        "or use another box IP.\r\n\r\nGo on anyway?").arg(BoxNamespace::kBoxIp);
    QCOMPARE(rig.panel.calls.count(question), asked ? 1 : 0);
    if (!goOn) {
        // Not prepared: the port closed and Connect offered again.
        QVERIFY(!rig.box.connected());
        QVERIFY(!rig.box.comPort().isOpen());
        QCOMPARE(rig.panel.calls.filter("connected:").last(), "connected:0");
        return;
    }
    QVERIFY2(rig.panel.log.contains("Found MAC " + macText + " for IP " + BoxNamespace::kBoxIp), qPrintable(rig.panel.log));
    QCOMPARE(rig.panel.status, kPrepared);
    QVERIFY(rig.box.connected());
    if (!warned) {
        // Gone on past the question, the box goes all the way: attached on the serial line, then UDP over the veth pair.
        QVERIFY2(rig.attached(), qPrintable(rig.panel.calls.join('\n') + rig.trace()));
        QCOMPARE(rig.box.ctx()->transport, 1);
        QVERIFY(rig.trace().contains("in udp op=4 seq=1"));
    }
    rig.box.disconnectBox();
}

QTEST_GUILESS_MAIN(TestBootNet)
#include "test_boot_net.moc"
