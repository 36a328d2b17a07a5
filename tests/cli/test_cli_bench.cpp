// morvaup-cli bench BENCHFILE before any box: the bench file's syntax, the
// options that go with it, and every check that ends a bench with nothing
// opened or sent. In the tables, {bench} is the bench file, {dir} the test
// folder (the bench file's own), {pty1} and {pty2} two pseudo-terminals and
// {link1} a symbolic link to the first.
#include "cli/cli_run.h"
#include "common/link_peer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {
// Runs morvaup-cli's bench command, mostly with --check, and checks that it stops before reaching
// any box. benchChecked writes a fresh bench file for each row, fills in the placeholders, and
// checks exit status and message. It then confirms that no events file appeared and neither
// pseudo-terminal peer received anything. optionsRefused covers argument combinations refused
// before a bench file is read, pcPortHeldElsewhere a UDP port another program holds, and
// helpListsBench the help text. initTestCase must run first, because the rows name the images and
// folders it creates. kNoPort fills in a port wherever a command needs one but the run is refused
// before any port is used.
const QString kNoPort = QStringLiteral("/dev/morvaup-no-such-port");
}

// QtTest runs the slots in this order within one object, so every row shares m_dir and its files.
class TestCliBench : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void benchChecked_data();
    void benchChecked();
    void optionsRefused_data();
    void optionsRefused();
    void pcPortHeldElsewhere();
    void helpListsBench();

private:
    QTemporaryDir m_dir;
    // Numbers each benchChecked row, so its bench file, port link and events file get names no
    // earlier row used.
    int m_runs = 0;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCliBench::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(path("ok.bin"), testImage(4096)));
    QVERIFY(writeFile(path("other.bin"), testImage(8192)));
    // A zero-length image for the "image empty" row.
    QVERIFY(writeFile(path("empty.bin"), {}));
    // Creates logs, which is the --log-dir for several rows, with a folder named C.log inside it.
    // Slot C's log then cannot be written.
    QVERIFY(QDir(m_dir.path()).mkpath("logs/C.log"));   // a box's log that is a folder
    QVERIFY(QDir(m_dir.path()).mkpath("sub"));
    // A file under a subfolder, so a relative name such as sub/deep.bin must be found beside the
    // bench file.
    QVERIFY(writeFile(path("sub/deep.bin"), testImage(4096)));
}

void TestCliBench::benchChecked_data()
{
    QTest::addColumn<QByteArray>("text");     // the bench file
    QTest::addColumn<QStringList>("args");    // options before "bench {bench}"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");        // on stderr when refused, else on stdout
    // Every row runs with --check.
    const auto row = [](const char *name, const QByteArray &text, const QStringList &args, int code, const QString &says) {
        // --check goes first and the row's own options follow.
        QTest::newRow(name) << text << QStringList{"--check"} + args << code << says;
    };
    // The two-line bench several rows reuse. With --only or extra lines, its slots A and B show
    // which lines were counted.
    const QByteArray two = "A {pty1} - flash ok.bin verify ok.bin\nB {pty2} - ping\n";
    const QStringList net{"--pc-ip", "127.0.0.1"};

    // Passing: the file's syntax in all its forms.
    row("serial lines", two, {}, 0, "every check passed for 2 box(es): A, B");
    row("serial and network lines", "A {pty1} - flash ok.bin\nB {pty2} 127.0.0.2 verify ok.bin\n", net, 0,
        "every check passed for 2 box(es)");
    row("comments, blank lines, tabs", "# bench 3\n\n   \n  # indented comment\nA\t{pty1}  -\t\tping\n", {}, 0,
        "for 1 box(es): A");
    // A UTF-8 byte-order mark and CRLF line ends must be accepted as ordinary text.
    row("Windows line ends and byte-order mark", "\xEF\xBB\xBF" "A {pty1} - flash ok.bin\r\nB {pty2} - ping\r\n", {}, 0,
        "for 2 box(es): A, B");
    // Non-ASCII letters such as ü count as letters in a slot name.
    row("slot of letters, digits, - and _", "Platz_1-a {pty1} - ping\nPrüfplatz2 {pty2} - ping\n", {}, 0,
        "Platz_1-a, Prüfplatz2");
    // The test runs elsewhere: a name without folder is found beside the bench file.
    row("files from the bench file's folder", "A {pty1} - flash sub/deep.bin verify {dir}/ok.bin\n", {}, 0, "for 1 box(es)");
    row("one image read by several lines", "A {pty1} - flash ok.bin\nB {pty2} - flash ok.bin verify ok.bin\n", {}, 0,
        "for 2 box(es)");
    // --only b matches slot B, and the output uses the file's own spelling.
    row("--only, letter case ignored", two, {"--only", "b"}, 0, "for 1 box(es): B");
    row("backups and logs beside each other", "A {pty1} - backup a.bin\nB {pty2} - backup b.bin\n",
        {"--log-dir", path("logs")}, 0, "for 2 box(es)");
    row("erase confirmed", "A {pty1} - erase\n", {"--yes"}, 0, "for 1 box(es)");
    // Files, ports and addresses are checked for the lines that run only.
    row("a line left out may name a missing image", "A {pty1} - ping\nB {pty2} - flash none.bin\n", {"--only", "A"}, 0,
        "for 1 box(es): A");
    // Ports are compared only among the lines that run, so line A's identical port does not matter
    // here.
    row("a line left out may share a port", "A {pty1} - ping\nB {pty1} - ping\n", {"--only", "B"}, 0, "for 1 box(es): B");

    // Exit 2: the file's syntax, over the whole file.
    row("too few fields", "A {pty1} - ping\nB {pty2} -\n", {}, 2, "{bench}:2: a line is SLOT PORT BOX-IP COMMAND");
    row("slot with a dot", "A.1 {pty1} - ping\n", {}, 2, "{bench}:1: slot \"A.1\" may hold only letters, digits, - and _");
    row("address with three parts", "A {pty1} 10.0.0 ping\n", {}, 2, "{bench}:1: box address \"10.0.0\" is neither");
    // A part with a leading zero is refused, not read as 10.
    row("address with a leading zero", "A {pty1} 10.0.0.010 ping\n", {}, 2, "box address \"10.0.0.010\" is neither");
    row("unknown command", "A {pty1} - ping fly\n", {}, 2, "{bench}:1: Unknown command \"fly\"");
    row("flash without image", "A {pty1} - flash\n", {}, 2, "{bench}:1: flash needs IMAGE");
    row("inspect in a line", "A {pty1} - inspect ok.bin\n", {}, 2, "{bench}:1: inspect works offline");
    row("bench in a line", "A {pty1} - bench {bench}\n", {}, 2, "{bench}:1: bench BENCHFILE stands alone");
    // An invalid byte in a comment line still fails, and the message names that line (2).
    row("not UTF-8, cut at the line's end", "A {pty1} - ping\n# caf\xE9\nB {pty2} - ping\n", {}, 2,
        "{bench}:2: the line is not UTF-8 text");
    row("not UTF-8 in a field", "A {pty1} - ping\nB {pty2} - fl\xFF" "ash ok.bin\n", {}, 2, "{bench}:2: the line is not UTF-8");
    row("slot twice, letter case ignored", "Left {pty1} - ping\n# x\nleft {pty2} - ping\n", {}, 2,
        "{bench}:3: slot left is already the slot of line 1");
    // Duplicate slots are checked over the whole file, even for lines --only leaves out.
    row("slot twice, also outside --only", "A {pty1} - ping\nB {pty2} - ping\nb {pty2} - ping\n", {"--only", "A"}, 2,
        "{bench}:3: slot b is already the slot of line 2");
    row("no line to run", "# nothing yet\n\n", {}, 2, "{bench} has no line to run");
    row("--only a slot the file lacks", two, {"--only", "A,Z"}, 2, "--only names slot Z, which no line of {bench} has (its slots: A, B)");
    row("--changed-only and no line flashes", "A {pty1} - ping\n", {"--changed-only"}, 2, "--changed-only only counts with flash");
    row("--pc-ip and no line names a box", "A {pty1} - ping\n", net, 2, "--pc-ip only counts for lines that name a box address");
    // Exit 2: uses of the lines that run.
    row("one port twice", "A {pty1} - ping\nB {pty1} - ping\n", {}, 2,
        "{bench}:1 (slot A) port {pty1} and {bench}:2 (slot B) port {pty1} are the same serial port ({pty1})");
    // The symbolic link is resolved, so it and {pty1} count as one port.
    row("one port by two names", "A {pty1} - ping\nB {link1} - ping\n", {}, 2,
        "(slot B) port {link1} are the same serial port ({pty1})");
    row("box address twice", "A {pty1} 127.0.0.2 ping\nB {pty2} 127.0.0.2 ping\n", net, 2,
        "{bench}:2 (slot B): box address 127.0.0.2 is also the address of {bench}:1 (slot A)");
    row("box address without --pc-ip", "A {pty1} - ping\nB {pty2} 127.0.0.2 ping\n", {}, 2,
        "{bench}:2 (slot B): box address 127.0.0.2 needs --pc-ip");
    row("backup onto another line's image", "A {pty1} - backup ok.bin\nB {pty2} - flash ok.bin\n", {}, 2,
        "{bench}:1 (slot A) backup {dir}/ok.bin and {bench}:2 (slot B) flash {dir}/ok.bin are the same file");
    // sub/../new.bin resolves to the same file as new.bin.
    row("two lines back up into one file", "A {pty1} - backup new.bin\nB {pty2} - backup sub/../new.bin\n", {}, 2,
        "are the same file");
    row("backup onto its own image", "A {pty1} - backup ok.bin verify ok.bin\n", {}, 2, "are the same file");
    // Line C's port is {pty1} with x appended, a different name from line A's port, so only the
    // file clash is reported: C verifies the log A would write.
    row("a box's log is another line's image", two + "C {pty1}x - verify logs/A.log\n", {"--log-dir", path("logs")}, 2,
        "{bench}:1 (slot A) log " + path("logs") + "/A.log and {bench}:3 (slot C) verify {dir}/logs/A.log are the same file");
    row("--events is an image", two, {"--events", path("ok.bin")}, 2, "(slot A) flash {dir}/ok.bin and --events are the same file");
    row("--events is the bench file", two, {"--events", "{bench}"}, 2, "--events and the bench file are the same file");
    row("a backup onto the bench file", "A {pty1} - backup {bench}\n", {}, 2,
        "(slot A) backup {bench} and the bench file are the same file");
    row("erase not confirmed", "A {pty1} - ping\nB {pty2} - erase\n", {}, 2, "{bench}:2 (slot B): erase not confirmed");

    // Exit 6: files of the lines that run, and where the bench writes.
    row("image missing, named from the bench folder", "A {pty1} - ping\nB {pty2} - flash none.bin\n", {}, 6,
        "{bench}:2 (slot B): image {dir}/none.bin does not exist");
    row("image empty", "A {pty1} - verify empty.bin\n", {}, 6, "{bench}:1 (slot A): image {dir}/empty.bin is empty");
    row("backup folder missing", "A {pty1} - backup no/such/x.bin\n", {}, 6, "{bench}:1 (slot A): backup target");
    row("--log-dir missing", two, {"--log-dir", path("no-such-dir")}, 6, "--log-dir " + path("no-such-dir") + " does not exist");
    row("--log-dir a file", two, {"--log-dir", path("ok.bin")}, 6, "is not a folder");
    // The C.log folder made in initTestCase.
    row("a box's log is a folder", "C {pty1} - ping\n", {"--log-dir", path("logs")}, 6,
        "{bench}:1 (slot C): the box's log " + path("logs") + "/C.log cannot be written: it is a directory");
    row("--events folder missing", two, {"--events", path("no/such/events.jsonl")}, 6, "--events " + path("no/such/events.jsonl")
        + " cannot be written");
    row("--events a folder", two, {"--events", path("sub")}, 6, "cannot be written: it is a directory");

    // Exit 5: network settings of the lines that run.
    row("--pc-ip not this PC's", "A {pty1} 127.0.0.2 ping\n", {"--pc-ip", "192.0.2.7"}, 5,
        "--pc-ip 192.0.2.7 is not an address of this PC");
    row("box address of this PC", "A {pty1} 127.0.0.2 ping\nB {pty2} 127.0.0.1 ping\n", net, 5,
        "{bench}:2 (slot B): --box-ip 127.0.0.1 is an address of this PC");
    row("box address broadcast", "A {pty1} 255.255.255.255 ping\n", net, 5, "is the broadcast address");
    row("box address multicast", "A {pty1} 239.1.2.3 ping\n", net, 5, "is a multicast address");
}

void TestCliBench::benchChecked()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    LinkPeer box1, box2;
    // Each LinkPeer provides a pseudo-terminal path for the rows' {pty1} and {pty2}.
    const QString pty1 = QString::fromStdString(box1.openPty()), pty2 = QString::fromStdString(box2.openPty());
    QVERIFY(!pty1.isEmpty() && !pty2.isEmpty());
    const int n = ++m_runs;
    // Numbered per row, because QFile::link fails when the link already exists.
    const QString link1 = path(QStringLiteral("port-link-%1").arg(n));
    QVERIFY(QFile::link(pty1, link1));
    const QString bench = path(QStringLiteral("bench-%1.txt").arg(n));
    const auto expand = [&](QString s) {
        return s.replace("{bench}", bench).replace("{dir}", m_dir.path()).replace("{pty1}", pty1).replace("{pty2}", pty2)
            .replace("{link1}", link1);
    };
    // Byte by byte: a row may hold bytes that are no UTF-8.
    for (const char *name : {"{bench}", "{dir}", "{pty1}", "{pty2}", "{link1}"})
        text.replace(name, expand(QString::fromLatin1(name)).toUtf8());
    QVERIFY(writeFile(bench, text));
    QStringList options;
    for (const QString &a : args)
        options << expand(a);
    // A bench that ends before the boxes run opens no events file.
    const QString events = path(QStringLiteral("events-%1.jsonl").arg(n));
    // The default path is added only when a row gives no --events of its own. Either way, checking
    // the default path afterwards shows that a bench stopping before its boxes created no events
    // file.
    if (!options.contains("--events"))
        options << "--events" << events;
    // --lang ENG fixes the message language. After 10 seconds runCli kills the run and reports
    // code -1.
    const CliRun r = runCli(QStringList{"--lang", "ENG"} + options + QStringList{"bench", bench}, 10000);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    // Success messages are expected on stdout and refusals on stderr.
    QVERIFY2((code == 0 ? r.out : r.err).contains(expand(says)), qPrintable(expand(says) + " in:\n" + r.out + r.err));
    QVERIFY2(!QFile::exists(events), "an events file was created");
    // receive(0) coming back empty is taken as nothing having reached that box.
    QVERIFY(box1.receive(0).empty());
    QVERIFY(box2.receive(0).empty());
}

void TestCliBench::optionsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // The bench file does not exist: the options are refused before it is read.
    const QStringList bench{"bench", "/nonexistent/bench.txt"};
    // Each of these options belongs to a single-box run. Exit 2 despite the missing bench file
    // shows they are refused before the file is looked at, which would give 6.
    for (const QStringList &option : QList<QStringList>{{"--port", "/dev/ttyS0"}, {"--net"}, {"--box-ip", "10.0.0.2"},
                                                         {"--log", "run.log"}, {"--blocks"}, {"--model", "KX210"}})
        QTest::newRow(qPrintable("bench with " + option.first())) << option + bench << 2
                                                                  << option.first() + " has no place in a bench";
    QTest::newRow("bench file missing") << bench << 6 << "the bench file /nonexistent/bench.txt does not exist";
    QTest::newRow("bench file a folder") << QStringList{"--check", "bench", "/"} << 6 << "the bench file / is a directory";
    const QStringList lone{"--port", kNoPort, "ping"};
    // lone is a single-box command on kNoPort. The refusal must come before the port is ever used.
    QTest::newRow("--log-dir without bench") << QStringList{"--log-dir", "/tmp"} + lone << 2
                                             << "--log-dir only counts with bench BENCHFILE";
    QTest::newRow("--only without bench") << QStringList{"--only", "A"} + lone << 2 << "--only only counts with bench";
    QTest::newRow("--check without bench") << QStringList{"--check"} + lone << 2 << "--check only counts with bench";
    QTest::newRow("--events empty") << QStringList{"--events", ""} + bench << 2 << "--events wants a file name";
    QTest::newRow("--events with inspect") << QStringList{"--events", "-", "--model", "KX210", "inspect", "x.bin"} << 2
                                           << "inspect works offline: --events has no place in it";
    QTest::newRow("--only with an empty slot") << QStringList{"--only", "A,,B"} + bench << 2 << "has an empty one";
    QTest::newRow("--only twice") << QStringList{"--only", "A", "--only", "B"} + bench << 2 << "--only is given 2 times";
    QTest::newRow("bench without its file") << QStringList{"bench"} << 2 << "bench BENCHFILE stands alone";
    // bench must be the only command: with another command before or after it, or without its
    // file, the run is refused.
    QTest::newRow("bench with a command") << QStringList{"bench", "b.txt", "ping"} << 2 << "bench BENCHFILE stands alone";
    QTest::newRow("bench after a command") << QStringList{"--port", kNoPort, "ping", "bench", "b.txt"} << 2
                                           << "bench BENCHFILE stands alone";
    // As an argument the word is a file name like any other.
    QTest::newRow("an image named bench") << QStringList{"--port", kNoPort, "flash", "bench"} << 6
                                          << "image bench does not exist";
}

void TestCliBench::optionsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    // Run in the test folder, where no file is named "bench".
    const QStringList inFolder{"sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.path()};
    const CliRun r = runCli(QStringList{"--lang", "ENG"} + args, 10000, inFolder);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
}

// Every box in network mode goes through --pc-ip's port 19288: one that
// another program holds ends the bench before it starts.
void TestCliBench::pcPortHeldElsewhere()
{
    QUdpSocket holder;
    QVERIFY2(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 19288, QAbstractSocket::DontShareAddress),
             qPrintable(holder.errorString()));
    const QString bench = path("held.txt");
    // The line names kNoPort, so exit 5 must come from the UDP check before any port is opened.
    QVERIFY(writeFile(bench, "A " + kNoPort.toUtf8() + " 127.0.0.2 ping\n"));
    const CliRun r = runCli({"--lang", "ENG", "--check", "--pc-ip", "127.0.0.1", "bench", bench}, 10000);
    QVERIFY2(r.code == 5, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QVERIFY2(r.err.contains("--pc-ip 127.0.0.1: UDP port 19288 cannot be bound"), qPrintable(r.err));
}

void TestCliBench::helpListsBench()
{
    const CliRun r = runCli({"--help"});
    QCOMPARE(r.code, 0);
    // Each listed word must appear on stdout in the help text.
    for (const char *word : {"bench BENCHFILE", "SLOT PORT BOX-IP COMMAND", "--events", "--log-dir", "--only", "--check"})
        QVERIFY2(r.out.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestCliBench)
#include "test_cli_bench.moc"
