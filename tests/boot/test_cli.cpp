// morvaup-cli as a script sees it: exit status, stdout and stderr.
#include "box_namespace.h"
#include "cli/cli_run.h"
#include "common/sim_process.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QtTest>

namespace {
using Run = CliRun;
// Forwards to runCli with a default limit of 30 s. The tests read the returned CliRun's exit code,
// stdout and stderr, and never handle a timeout themselves.
Run cli(const QStringList &args, int timeoutMs = 30000) { return runCli(args, timeoutMs); }
} // namespace

// Each slot runs morvaup-cli as a child process and checks only what a script sees. Across the
// rows the exit codes expected are 0 for success, 1 for a failed boot, 2 for bad arguments, 3 for
// an unusable or lost port, 4 for no box within --wait-box, and 5 for bad network settings or
// another box at the box address.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void badArguments_data();
    void badArguments();
    void helpNamesEveryOption();
    void unusablePort_data();
    void unusablePort();
    void badNetworkSettings_data();
    void badNetworkSettings();
    void pingAttachedBox();
    void bootInterrupted_data();
    void bootInterrupted();
    void echoImpossibleStillPreparesConnection();
    void portWithoutPermission();
    void portInUse();
    void anotherBoxAtTheBoxAddress_data();
    void anotherBoxAtTheBoxAddress();
};

// Many rows pass "x", a path that cannot exist, as the port and still expect code 2 rather than 3.
// That shows the argument checks finish before any port is opened. "wait zero" shows --wait-box
// must be above zero, "debug level 5" lies outside the accepted levels, and --yes with --no is
// refused as contradictory.
void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no command") << QStringList{"--port", "/dev/null"} << "No command";
    QTest::newRow("unknown command") << QStringList{"--port", "/dev/null", "fly"} << "Unknown command";
    QTest::newRow("no port") << QStringList{"ping"} << "--port";
    QTest::newRow("unknown option") << QStringList{"--port", "/dev/null", "--fast", "ping"} << "fast";
    QTest::newRow("net without addresses") << QStringList{"--port", "x", "--net", "ping"} << "--pc-ip";
    QTest::newRow("addresses without net") << QStringList{"--port", "x", "--box-ip", "1.2.3.4", "ping"} << "--net";
    QTest::newRow("wait not a number") << QStringList{"--port", "x", "--wait-box", "soon", "ping"} << "--wait-box";
    QTest::newRow("wait zero") << QStringList{"--port", "x", "--wait-box", "0", "ping"} << "--wait-box";
    QTest::newRow("debug level 5") << QStringList{"--port", "x", "--debug-level", "5", "ping"} << "--debug-level";
    QTest::newRow("language") << QStringList{"--port", "x", "--lang", "FRA", "ping"} << "--lang";
    QTest::newRow("yes and no") << QStringList{"--port", "x", "--yes", "--no", "ping"} << "--yes";
}

// A refused command line must name the bad part on stderr and print nothing on stdout, so a script
// can rely on stdout staying empty.
void TestCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run r = cli(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

// --help exits 0 and prints to stdout. Besides each option it must name the ping command and the
// exit-status section.
void TestCli::helpNamesEveryOption()
{
    const Run r = cli({"--help"});
    QCOMPARE(r.code, 0);
    for (const char *option : {"--port", "--net", "--pc-ip", "--box-ip", "--wait-box", "--debug-level", "--lang",
                               "--yes", "--no", "ping", "Exit status"})
        QVERIFY2(r.out.contains(QLatin1String(option)), option);
}

// The "a regular file" row needs a real file at this path. unusablePort creates it for every row,
// because data functions run before any test row.
void TestCli::unusablePort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("says");
    const QString file = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/morvaup-test-not-a-port";
    QTest::newRow("missing") << "/dev/morvaup-no-such-port"
                             << "The serial port /dev/morvaup-no-such-port does not exist. Connect the adapter";
    QTest::newRow("a device that is no terminal") << "/dev/null"
                                                  << "/dev/null is not a serial port. Choose the port the box's cable";
    QTest::newRow("a regular file") << file << file + " is not a serial port. Choose";
    QTest::newRow("a folder") << "/tmp" << "/tmp is not a serial port. Choose";
}

// Every row expects code 3 and a reason that says what is wrong with the path, not just that
// opening failed.
void TestCli::unusablePort()
{
    QFETCH(QString, port);
    QFETCH(QString, says);
    // The file is created whatever the row, so the regular-file row finds an existing file that is
    // no terminal. It is removed straight after the run.
    QFile regular(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/morvaup-test-not-a-port");
    QVERIFY(regular.open(QIODevice::WriteOnly));
    const Run r = cli({"--port", port, "--lang", "ENG", "ping"});
    regular.remove();
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
}

void TestCli::badNetworkSettings_data()
{
    QTest::addColumn<QString>("pcIp");
    QTest::addColumn<QString>("boxIp");
    QTest::addColumn<QString>("says");
    QTest::newRow("PC address not this PC's") << "10.254.254.254" << "10.254.254.10" << "--pc-ip 10.254.254.254";
    QTest::newRow("box address not an address") << "127.0.0.1" << "10.0.0.256" << "--box-ip 10.0.0.256";
}

void TestCli::badNetworkSettings()
{
    QFETCH(QString, pcIp);
    QFETCH(QString, boxIp);
    QFETCH(QString, says);
    // A port that opens keeps the run from ending with code 3. With this port the expected result
    // is the network code 5.
    SimProcess sim;   // a port that opens
    MORVABOX_START_SIM(sim, ({}));
    const Run r = cli({"--port", sim.ptyPath, "--net", "--pc-ip", pcIp, "--box-ip", boxIp, "--lang", "ENG", "ping"});
    QCOMPARE(r.code, 5);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
}

// KX210 is the model whose loader the fault tests deliver within seconds. Ten seconds of
// --wait-box is enough for the simulator to announce itself.
void TestCli::pingAttachedBox()
{
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--model", "KX210"}));
    const Run r = cli({"--port", sim.ptyPath, "--wait-box", "10", "--lang", "ENG", "ping"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY(r.out.contains("Boxtype: KX210"));
    QVERIFY(r.out.contains("status: uploading flash-loader..."));
    // On a pipe, progress comes as plain text lines, so "100%" can be found as a substring.
    QVERIFY(r.out.contains("progress: 100%"));   // plain lines on a pipe
    QVERIFY(r.out.contains("Ping result: OK, box is alive and speaking to us ;-)"));
    QVERIFY(r.out.trimmed().endsWith("status: Box attached and ready"));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

// What the test does to the simulator while the command line is running: nothing, ending its
// process, or a power cycle.
enum class Upset { None, SimEnds, PowerCycleDuringUpload };
Q_DECLARE_METATYPE(Upset)

void TestCli::bootInterrupted_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<Upset>("upset");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Only the first row checks the simulator's own exit status, requiring 0 from a simulator run
    // with --strict.
    QTest::addColumn<int>("simCode");   // -2: not looked at
    // A paced line shows whether the blocks have their pauses on the wire.
    QTest::newRow("paced line, pauses between blocks")
        << QStringList{"--strict", "--baud", "115200"} << Upset::None << 0 << QString() << 0;
    // Sixty seconds of power-on delay keeps the simulated box silent, so the kill lands while the
    // run waits for the box.
    QTest::newRow("port gone while waiting for the box")
        << QStringList{"--power-on-delay", "60000"} << Upset::SimEnds << 3
        << "Connection to the COM-Port lost, please check the cable and connect again." << -2;
    // The simulator is given a banner that is not its own model's. The boot is expected to fail
    // with code 1 and a note that the flash was untouched.
    QTest::newRow("boot code rejects the upload")
        << QStringList{"--model", "KX4000", "--banner", "Morvabox K\\0X210"} << Upset::None << 1
        << "Its flash was not touched. Switch the box off and on and run the job again." << -2;
    QTest::newRow("switched off and on during the upload")
        << QStringList{} << Upset::PowerCycleDuringUpload << 1 << "Its flash was not touched. Switch the box off and on and run the job again." << -2;
}

// The command line reports how the boot ended, at once, from the connection's values.
void TestCli::bootInterrupted()
{
    QFETCH(QStringList, simArgs);
    QFETCH(Upset, upset);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(int, simCode);
    SimProcess sim;
    MORVABOX_START_SIM(sim, (simArgs));
    // QProcess is used directly instead of cli() so the test can act on the simulator while the
    // run is still going.
    QProcess p;
    p.start(QStringLiteral(MORVAUP_CLI), {"--port", sim.ptyPath, "--wait-box", "60", "--lang", "ENG", "ping"});
    QByteArray out;
    // Each retry appends the newly read stdout to out, so text seen while waiting is kept for the
    // final check and the failure message.
    if (upset == Upset::SimEnds) {
        // Once the port is open and the run waits for the box (a busy machine
        // may take a while to get there).
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("now switch on the morvabox"), 20000);
        sim.process().kill();
    } else if (upset == Upset::PowerCycleDuringUpload) {
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("uploading flash-loader"), 20000);
        // Lets the upload run for half a second after its status line appears, so the power cycle
        // comes once the transfer has begun.
        QTest::qWait(500);
        sim.powerCycle();
    }
    // Well below the 60 s wait for the box and the 120 s limit of the boot dialogue.
    QVERIFY(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // On a wrong exit code the whole stdout and stderr are printed, which shows how far the boot
    // got.
    QVERIFY2(p.exitCode() == code, qPrintable(QString::fromLocal8Bit(out) + err));
    QVERIFY2(err.contains(says), qPrintable(err));
    // With -2 the simulator's exit is left to the SimProcess destructor and not checked.
    if (simCode != -2)
        QCOMPARE(sim.stop(), simCode);
}

// Runs the command line as user "nobody" (root only, with setpriv).
static bool canRunAsNobody(QString *why)
{
    *why = wrapperUnavailable(kAsNobody);
    return why->isEmpty();
}

// The run as "nobody" must still finish with the box attached when no ICMP echo can be sent. The
// failed probe is reported on stderr and does not stop the connect.
void TestCli::echoImpossibleStillPreparesConnection()
{
    QString why;
    if (!canRunAsNobody(&why))
        QSKIP(qPrintable(why));
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({"--model", "KX210"}));
    // Read and write for others, so "nobody" can open the pseudo-terminal at all.
    QVERIFY(QFile::setPermissions(sim.ptyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther));
    // No ICMP socket of either kind for "nobody", and no ping program on the PATH.
    QProcess p;
    // kAsNobody's first entry is the program and the rest are its arguments. env then sets a PATH
    // where no ping program can be found.
    p.start(kAsNobody.first(), kAsNobody.mid(1) + QStringList{"env", "PATH=/nonexistent", MORVAUP_CLI, "--port", sim.ptyPath, "--net",
                                               "--pc-ip", "127.0.0.1", "--box-ip", sim.boxIp, "--lang", "ENG", "ping"});
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains("could not be probed: Ping: no way to send an ICMP echo"), qPrintable(err));
    // The connection stayed prepared: the box was recognised, loaded and attached over UDP.
    QVERIFY(!out.contains("Connection prepared"));
    QVERIFY2(out.contains("status: Box attached and ready"), qPrintable(out + err));
    // The failed probe does not change the exit status.
    QCOMPARE(p.exitCode(), 0);
}

// Owner and group rights only. "nobody" is neither, so opening fails with code 3 and a hint to
// join the port's group.
void TestCli::portWithoutPermission()
{
    QString why;
    if (!canRunAsNobody(&why))
        QSKIP(qPrintable(why));
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({}));
    QVERIFY(QFile::setPermissions(sim.ptyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::WriteGroup));
    QProcess p;
    p.start(kAsNobody.first(), kAsNobody.mid(1) + QStringList{MORVAUP_CLI, "--port", sim.ptyPath, "ping"});
    QVERIFY(p.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 3);
    QVERIFY2(err.contains("No permission to use the serial port " + sim.ptyPath + ". Join the group \""), qPrintable(err));
}

// Another program holding the port (here a second instance's own way of
// opening it): refused before anything is sent, and the box is not touched.
void TestCli::portInUse()
{
    SimProcess sim;
    MORVABOX_START_SIM(sim, ({}));
    // other keeps the port open for the whole CLI run and closes only when it goes out of scope at
    // the end of the function.
    QSerialPort other(sim.ptyPath);
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    const Run r = cli({"--port", sim.ptyPath, "--lang", "ENG", "ping"});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains("The serial port " + sim.ptyPath + " is in use by another program. Close that program first."),
             qPrintable(r.err));
}

// Without --force the run stops at the probe with code 5. With --force it waits the one second for
// a box that never comes, giving code 4.
void TestCli::anotherBoxAtTheBoxAddress_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("stops before the connect") << QStringList{} << 5
                                              << "morvaup-cli: another Morvabox already answers at --box-ip 10.213.77.2; "
                                                 "switch it off or give another --box-ip, or give --force to go on anyway";
    // Past the probe it waits for the box on the serial line, which never comes.
    QTest::newRow("--force goes on") << QStringList{"--force", "--wait-box", "1"} << 4
                                     << "morvaup-cli: no box was switched on within 1 s";
}

// Something with a Morvabox MAC answers at the box address before Connect (a
// box still running its loader from an earlier attach): the flash could reach
// it instead of the box on the serial line.
void TestCli::anotherBoxAtTheBoxAddress()
{
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QString, says);
    // The test is skipped when namespaces cannot be used or cannot be made here. It fails only if
    // the namespace was made but a later step went wrong.
    if (const QString why = BoxNamespace::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    BoxNamespace net;
    // test_boot_net treats this same address as a Morvabox MAC.
    if (!net.make(QStringLiteral("02:4b:7d:00:00:42"))) {
        if (!net.made)
            QSKIP(qPrintable("cannot make a network namespace here: " + net.error));
        QFAIL(qPrintable(net.error));
    }
    // A spare pseudo-terminal opens, but no box ever answers on it. That is why the --force row
    // ends in the wait for the box.
    SparePty pty;
    QVERIFY(!pty.path.isEmpty());
    const Run r = cli(QStringList{"--port", pty.path, "--net", "--pc-ip", BoxNamespace::kPcIp, "--box-ip",
                                  BoxNamespace::kBoxIp, "--lang", "ENG"} + extra + QStringList{"ping"});
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    // Both rows print the warning. The CLI form uses plain "\n" where the panel's text uses
    // "\r\n".
    QVERIFY2(r.err.contains("warning: Another Morvabox answers at the ip 10.213.77.2, possibly still running its loader "
                            "from an earlier connection.\nThe flash could reach that box instead of the one on the serial "
                            "line.\nSwitch that box off or use another box IP."),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // "Connection prepared" must be absent exactly in the code-5 row, which stopped before the
    // connect. In the --force row it must appear.
    QVERIFY2(!r.out.contains("Connection prepared") == (code == 5), qPrintable(r.out));
}

// Builds a main that runs every slot under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
