// morvaup-cli before any box: the command list, the files and confirmations
// checked before the port is opened, and the offline inspection.
#include "cli/cli_run.h"
#include "common/link_peer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// A port that does not exist: a run that got as far as opening it would end
// with status 3 instead of the refusal under test.
const QString kNoPort = QStringLiteral("/dev/morvaup-no-such-port");
}

// Runs morvaup-cli with arguments that must be refused before it reaches any serial port, plus the
// offline inspect command and the help text. Each row checks the exit status and the words on
// stderr and stdout.
class TestCliChecks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedBeforeThePort_data();
    void refusedBeforeThePort();
    void filesUsedTogether_data();
    void filesUsedTogether();
    void refusedBoxAddresses_data();
    void refusedBoxAddresses();
    void portRefused_data();
    void portRefused();
    void helpListsCommandsAndExitStatus();
    void inspect_data();
    void inspect();

private:
    // One folder shared by every test function and row. initTestCase fills it once, and anything a
    // row creates in it stays for the rows after it.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCliChecks::initTestCase()
{
    // Every later file name is built in this folder, so nothing can run without it.
    QVERIFY(m_dir.isValid());
    // Others may look in (runs as "nobody"); the files decide what they may do.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(writeFile(path("ok.bin"), testImage(4096)));
    QVERIFY(writeFile(path("empty.bin"), {}));
    QVERIFY(writeFile(path("secret.bin"), testImage(4096)));
    // Only the owner may read this file, so the run as nobody gets "cannot be read" while the same
    // bytes in ok.bin pass.
    QVERIFY(QFile::setPermissions(path("secret.bin"), QFileDevice::ReadOwner));
    // A folder named like an image, for the "not a regular file" and "is a directory" rows.
    QVERIFY(QDir(m_dir.path()).mkpath("folder.bin"));
    // The two links name each other by relative target in the same folder, so following either one
    // never ends at a file.
    QVERIFY(QFile::link("loop-b.bin", path("loop-a.bin")));
    QVERIFY(QFile::link("loop-a.bin", path("loop-b.bin")));
    // none.bin is never created, so this link's target never exists.
    QVERIFY(QFile::link(path("none.bin"), path("dangling.bin")));
    // A reader that opened it would wait for a writer for ever.
    QVERIFY(::mkfifo(QFile::encodeName(path("fifo.bin")).constData(), 0600) == 0);
    // The owner may write here but others may not, so a backup into it fails only for the run as
    // nobody.
    QVERIFY(QDir(m_dir.path()).mkpath("readonly"));
    QVERIFY(QFile::setPermissions(path("readonly"), QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::WriteOwner));
    // One byte more than full.img (0x7C0000), which inspect accepts on the KX210; this file must
    // be refused as too big.
    QVERIFY(writeFile(path("big.bin"), testImage(0x7C0001)));
    QVERIFY(QFile::link(path("ok.bin"), path("ok-link.bin")));
    // A second name for the very bytes of ok.bin. The sameness check must see through it even
    // though no symbolic link is involved.
    QVERIFY(::link(QFile::encodeName(path("ok.bin")).constData(), QFile::encodeName(path("ok-hard.bin")).constData()) == 0);
    // A link whose target is a device, for the backup and log rows that must resolve it before
    // judging the file kind.
    QVERIFY(QFile::link("/dev/null", path("null-link.bin")));
    // A folder anyone may write in, with a file only its owner may change.
    QVERIFY(QDir(m_dir.path()).mkpath("open"));
    // Others may create and delete files here. The refusal for locked.bin must therefore come from
    // the file itself, not from the folder.
    QVERIFY(QFile::setPermissions(path("open"), QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                                    | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(writeFile(path("open/locked.bin"), testImage(16)));
    // No write bit for anyone, so as nobody the existing file may not be replaced.
    QVERIFY(QFile::setPermissions(path("open/locked.bin"), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // One byte past 0x2000000, for the NAND model's "too big" row.
    QVERIFY(writeFile(path("nand.nfi"), testImage(0x2000000 + 1)));
    // magicAt -1 means the image carries no jffs2 magic; otherwise it is the byte offset passed to
    // testImage.
    struct Inspected { const char *name; qint64 size, magicAt; };
    for (const Inspected &i : {Inspected{"jffs2-at-6M.bin", 0x620000, 0x600000}, Inspected{"plain-5A.bin", 0x5A0000, -1},
                               Inspected{"plain-6M.bin", 0x600000, -1}, Inspected{"magic-not-examined.bin", 0x610000, 0x600000},
                               Inspected{"jffs2-at-4M.bin", 0x420000, 0x400000}, Inspected{"full.img", 0x7C0000, -1},
                               Inspected{"full-jffs2.img", 0x7C0000, 0x600000}, Inspected{"magic-block0.bin", 0x100000, 0}})
        QVERIFY(writeFile(path(i.name), testImage(i.size, i.magicAt)));
}

// Columns: the extra arguments, whether to run under the nobody wrapper, the exit status, a stderr
// fragment, and a stdout fragment.
void TestCliChecks::refusedBeforeThePort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");       // on stderr
    QTest::addColumn<QString>("asks");       // on stdout
    // The one readable image the rows point at whenever the image itself is not under test.
    const QString ok = path("ok.bin");
    // Status 6 marks a file that cannot be used as given. Status 2 (below) marks a refused command
    // line or an unconfirmed command.
    QTest::newRow("image missing") << QStringList{"flash", path("none.bin")} << false << 6 << "does not exist" << "";
    QTest::newRow("image is a folder") << QStringList{"verify", path("folder.bin")} << false << 6 << "not a regular file" << "";
    QTest::newRow("image is a FIFO") << QStringList{"flash", path("fifo.bin")} << false << 6 << "not a regular file" << "";
    QTest::newRow("image empty") << QStringList{"flash", path("empty.bin")} << false << 6 << "is empty" << "";
    QTest::newRow("image unreadable") << QStringList{"flash", path("secret.bin")} << true << 6 << "cannot be read" << "";
    // The image check covers every command in the list, not just the first, and the message names
    // the failing file.
    QTest::newRow("later image missing") << QStringList{"verify", ok, "flash", path("none.bin")} << false << 6
                                         << "none.bin does not exist" << "";
    QTest::newRow("backup folder missing") << QStringList{"backup", path("no/such/folder.bin")} << false << 6
                                           << "does not exist; create it first" << "";
    QTest::newRow("backup target a folder") << QStringList{"backup", path("folder.bin")} << false << 6
                                            << "is a directory" << "";
    // Needs the nobody wrapper, since the owner may write in "readonly".
    QTest::newRow("backup folder not writable") << QStringList{"backup", path("readonly/old.bin")} << true << 6
                                                << "is not writable" << "";
    // The log's folder does not exist, so the log cannot be opened and nothing else is tried.
    QTest::newRow("log not writable") << QStringList{"--log", path("no/such/run.log"), "ping"} << false << 6
                                      << "log file" << "";
    // The log must be a file of its own: a device would swallow the record or carry it elsewhere.
    QTest::newRow("log is a device") << QStringList{"--log", "/dev/full", "ping"} << false << 6
                                     << "/dev/full cannot be written: it is not a regular file" << "";
    QTest::newRow("log is a folder") << QStringList{"--log", path("folder.bin"), "ping"} << false << 6
                                     << "it is a directory" << "";
    // A backup target that exists must be a regular file the run may replace.
    QTest::newRow("backup onto a device") << QStringList{"backup", "/dev/null"} << false << 6
                                          << "/dev/null: it is not a regular file" << "";
    // The link is followed before the file kind is judged, so a link to a device is refused like
    // the device.
    QTest::newRow("backup onto a link to a device") << QStringList{"backup", path("null-link.bin")} << false << 6
                                                    << "it is not a regular file" << "";
    QTest::newRow("backup onto a FIFO") << QStringList{"backup", path("fifo.bin")} << false << 6
                                        << "it is not a regular file" << "";
    // As nobody: the open folder would allow a new file, but this one already exists and cannot be
    // written.
    QTest::newRow("backup onto a file not writable") << QStringList{"backup", path("open/locked.bin")} << true << 6
                                                     << "it exists and may not be replaced" << "";
    // A file the run writes is used by nothing else of the run: names are
    // compared as the files they lead to.
    const auto sameFile = [](const char *name, const QStringList &args, const QString &uses) {
        // Every same-file row expects status 2 and a message naming both uses.
        QTest::newRow(name) << args << false << 2 << uses + " are the same file" << "";
    };
    // Writing a backup to ok.bin and then flashing ok.bin is refused even though the backup comes
    // first.
    sameFile("backup replaces the image flashed after it", {"backup", ok, "flash", ok},
             "backup " + ok + " and flash " + ok);
    sameFile("log is the image", {"--log", ok, "flash", ok}, "--log and flash " + ok);
    sameFile("log is the backup", {"--log", path("new.log"), "backup", path("new.log")}, "--log and backup " + path("new.log"));
    // Neither name exists yet. "folder.bin/../new.bin" still resolves to new.bin, so the
    // comparison works on the path as well as on existing files.
    sameFile("two backups into one new file", {"backup", path("new.bin"), "backup", path("folder.bin/../new.bin")},
             "backup " + path("new.bin") + " and backup " + path("folder.bin/../new.bin"));
    sameFile("through a symbolic link", {"verify", ok, "backup", path("ok-link.bin")}, "verify " + ok + " and backup " + path("ok-link.bin"));
    sameFile("through a hard link", {"backup", path("ok-hard.bin"), "flash", ok}, "backup " + path("ok-hard.bin") + " and flash " + ok);
    // Rows naming --port get no kNoPort prefix. Here the port /dev/null and the log's link both
    // lead to /dev/null.
    sameFile("log is the port", {"--port", "/dev/null", "--log", path("null-link.bin"), "ping"}, "--port and --log");
    // Without --yes the question is still printed on stdout before the refusal on stderr.
    QTest::newRow("erase unconfirmed") << QStringList{"erase"} << false << 2
                                       << "erase not confirmed: give --yes to go ahead"
                                       << "Really erase entire flash without Bmon?";
    // --no answers no for the erase even when a flash before it in the list needs no confirmation.
    QTest::newRow("erase answered no") << QStringList{"--no", "flash", ok, "erase"} << false << 2 << "not confirmed"
                                       << "Really erase entire flash without Bmon?";
    QTest::newRow("restore unconfirmed") << QStringList{"restore-2nd-stage"} << false << 2
                                         << "restore-2nd-stage not confirmed"
                                         << "This restores the 2nd stage bootloader only. Afterwards\n"
                                            "you can flash the box via browser or CompactFlash.\nContinue?";
    // The message names the link the user gave, not its target.
    QTest::newRow("image a link in a circle") << QStringList{"flash", path("loop-a.bin")} << false << 6
                                              << "loop-a.bin is a symbolic link that leads in a circle" << "";
    QTest::newRow("image a link to nothing") << QStringList{"verify", path("dangling.bin")} << false << 6
                                             << "dangling.bin is a symbolic link to " + path("none.bin") + ", which does not exist"
                                             << "";
    // Each option that takes one value, given a second time (--lang is given
    // once by the test itself; --port is not when a row names its own).
    struct Twice { const char *option; QStringList args; };
    for (const Twice &t : {Twice{"--port", {"--port", "/dev/ttyS0", "--port", "/dev/ttyS1"}}, Twice{"--lang", {"--lang", "GER"}},
                           Twice{"--wait-box", {"--wait-box", "5", "--wait-box", "9"}},
                           Twice{"--debug-level", {"--debug-level", "1", "--debug-level", "2"}},
                           Twice{"--log", {"--log", path("a.log"), "--log", path("b.log")}},
                           Twice{"--pc-ip", {"--net", "--pc-ip", "127.0.0.1", "--pc-ip", "127.0.0.1", "--box-ip", "127.0.0.2"}},
                           Twice{"--box-ip", {"--net", "--pc-ip", "127.0.0.1", "--box-ip", "127.0.0.2", "--box-ip", "127.0.0.3"}}})
        QTest::newRow(qPrintable(QString::fromLatin1(t.option) + " given twice"))
            << t.args + QStringList{"ping"} << false << 2 << QString::fromLatin1(t.option) + " is given 2 times" << "";
    // The message for --model also repeats both values given.
    QTest::newRow("--model given twice") << QStringList{"--model", "KX210", "--model", "KX4000", "inspect", ok} << false << 2
                                         << "--model is given 2 times (KX210, KX4000)" << "";
    QTest::newRow("unknown command") << QStringList{"fly"} << false << 2 << "Unknown command \"fly\"" << "";
    QTest::newRow("flash without image") << QStringList{"ping", "flash"} << false << 2 << "flash needs IMAGE" << "";
    // inspect needs no port, so this row gets no kNoPort prefix (see ownPort below).
    QTest::newRow("inspect with another command") << QStringList{"--model", "KX210", "inspect", ok, "ping"} << false << 2
                                                  << "inspect works alone" << "";
    // Only "--model" is matched, so any wording naming the missing option passes.
    QTest::newRow("inspect without model") << QStringList{"inspect", ok} << false << 2 << "--model" << "";
    QTest::newRow("model without inspect") << QStringList{"--model", "KX210", "ping"} << false << 2 << "--model only" << "";
}

void TestCliChecks::refusedBeforeThePort()
{
    QFETCH(QStringList, args);
    QFETCH(bool, asNobody);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(QString, asks);
    // kAsNobody is a command prefix placed before the CLI; an empty list runs it directly.
    const QStringList wrapper = asNobody ? kAsNobody : QStringList{};
    // A non-empty reason means the wrapper cannot be used here, and the row is skipped rather than
    // failed.
    if (const QString why = wrapperUnavailable(wrapper); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Rows that name their own port, or run inspect, get no kNoPort prefix. Two --port options
    // would trigger the duplicate-option refusal instead of the check under test.
    const bool ownPort = args.contains("inspect") || args.contains("--port");
    // --lang ENG fixes the message language that the expected fragments are written in.
    const CliRun r = runCli((ownPort ? QStringList{} : QStringList{"--port", kNoPort}) + QStringList{"--lang", "ENG"} + args,
                            10000, wrapper);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // The refusal must come before the port is even named in an error. Rows that give --port are
    // exempt, since their port may appear in the message.
    QVERIFY2(!r.err.contains(kNoPort) || args.contains("--port"), qPrintable(r.err));
    // An empty asks means stdout must stay empty; otherwise the prompt must be there.
    QVERIFY2(asks.isEmpty() ? r.out.isEmpty() : r.out.contains(asks), qPrintable(r.out));
}

// One image read by several commands, or a backup beside the images: past the
// checks, the run goes on to open the port (which does not exist here).
void TestCliChecks::filesUsedTogether_data()
{
    QTest::addColumn<QStringList>("args");
    const QString ok = path("ok.bin");
    // Reading one image twice, or through a link (see the last row), is allowed: only a file the
    // run writes may not be used again.
    QTest::newRow("flash and verify one image") << QStringList{"--yes", "flash", ok, "verify", ok};
    QTest::newRow("backup, then flash another image") << QStringList{"backup", path("old.bin"), "flash", ok, "verify", ok};
    QTest::newRow("log beside them") << QStringList{"--log", path("run.log"), "verify", ok, "verify", path("ok-link.bin")};
}

void TestCliChecks::filesUsedTogether()
{
    QFETCH(QStringList, args);
    const CliRun r = runCli(QStringList{"--port", kNoPort, "--lang", "ENG"} + args, 10000);
    // Status 3 with kNoPort in the message shows the checks passed and the run got as far as the
    // port.
    QVERIFY2(r.code == 3 && r.err.contains(kNoPort), qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
}

// A box address where no box can answer, or where this PC answers itself:
// refused before the port opens (the port does not even exist), nothing sent.
void TestCliChecks::refusedBoxAddresses_data()
{
    QTest::addColumn<QString>("boxIp");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    const QString todo = QStringLiteral("; give the box an address of its own in the network of --pc-ip 127.0.0.1 "
                                        "that no other device uses");
    // The PC's own address is refused because it equals --pc-ip.
    QTest::newRow("the PC's own address") << "127.0.0.1" << 5 << "morvaup-cli: --box-ip 127.0.0.1 is an address of this PC";
    QTest::newRow("0.0.0.0") << "0.0.0.0" << 5 << "morvaup-cli: --box-ip 0.0.0.0 stands for this network and no device can have it" + todo;
    // Any 0.x.x.x left the attach on the serial line without a word.
    QTest::newRow("0.1.2.3") << "0.1.2.3" << 5 << "--box-ip 0.1.2.3 stands for this network";
    QTest::newRow("broadcast") << "255.255.255.255" << 5 << "--box-ip 255.255.255.255 is the broadcast address: every device in the network would get the box's requests" + todo;
    QTest::newRow("multicast, first") << "224.0.0.1" << 5 << "--box-ip 224.0.0.1 is a multicast address";
    QTest::newRow("multicast, last") << "239.255.255.255" << 5 << "--box-ip 239.255.255.255 is a multicast address";
    // The edges of the refused ranges pass on to the port, which does not exist.
    const QString noPort = QStringLiteral("The serial port %1 does not exist").arg(kNoPort);
    QTest::newRow("below multicast") << "223.255.255.255" << 3 << noPort;
    QTest::newRow("above multicast") << "240.0.0.1" << 3 << noPort;
    QTest::newRow("another loopback address") << "127.0.0.2" << 3 << noPort;
}

void TestCliChecks::refusedBoxAddresses()
{
    QFETCH(QString, boxIp);
    QFETCH(int, code);
    QFETCH(QString, says);
    // --net with a fixed --pc-ip, so only --box-ip differs between rows.
    const CliRun r = runCli({"--port", kNoPort, "--lang", "ENG", "--net", "--pc-ip", "127.0.0.1", "--box-ip", boxIp, "ping"},
                            10000);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // Only refused addresses can promise silence. Rows with status 3 printed the port error
    // instead.
    if (code == 5) {
        QVERIFY2(!r.err.contains(kNoPort), qPrintable(r.err));   // the port was never opened
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    }
}

// The port named cannot be used: the run ends with status 3 and the reason,
// and nothing reaches the line. "PTY" and "LINK" stand for a pseudo-terminal
// and a symbolic link to it; a holder is a run waiting on it for a box.
void TestCliChecks::portRefused_data()
{
    QTest::addColumn<QString>("holder");   // the port another run holds, or empty
    QTest::addColumn<QString>("port");     // the second run's --port, from the test folder
    QTest::addColumn<QString>("says");
    // Both names are relative and resolved in the test folder, where ok.bin is a regular file.
    QTest::newRow("relative name of a regular file") << "" << "ok.bin" << "ok.bin is not a serial port";
    QTest::newRow("relative name of nothing") << "" << "morvaup-no-such-port" << "morvaup-no-such-port does not exist";
    // The holder and the second run name one pty by the same path.
    QTest::newRow("same name twice") << "PTY" << "PTY" << "is in use by another program";
    // The holder opened the pty through the link and the second run names the pty itself, so the
    // check must compare what the names lead to.
    QTest::newRow("link, then the pty") << "LINK" << "PTY" << "is in use by another program";
    QTest::newRow("the pty, then a link") << "PTY" << "LINK" << "is in use by another program";
}

void TestCliChecks::portRefused()
{
    QFETCH(QString, holder);
    QFETCH(QString, port);
    QFETCH(QString, says);
    // A pseudo-terminal peer whose far end is the port. Whatever a run writes to it can be read
    // back at the end.
    LinkPeer box;
    const QString pty = QString::fromStdString(box.openPty());
    QVERIFY(!pty.isEmpty());
    // The link name includes the data tag, with blanks made dashes. Each row needs a fresh name
    // because QFile::link does not replace a link left in the shared folder by an earlier row.
    const QString link = path(QStringLiteral("port-link-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QFile::link(pty, link));
    // Maps the "PTY" and "LINK" placeholders to real paths; any other name passes unchanged, such
    // as the relative file names.
    const auto name = [&](const QString &n) { return n == "PTY" ? pty : n == "LINK" ? link : n; };

    QProcess holding;
    if (!holder.isEmpty()) {
        // A 600 wait keeps the holder on the port for the whole row, until it is terminated below.
        holding.start(QStringLiteral(MORVAUP_CLI), {"--port", name(holder), "--wait-box", "600", "--lang", "ENG", "ping"});
        QByteArray said;
        // Reads until the holder prints its prompt, which shows it holds the port, or until no
        // output arrives for 10000 ms.
        while (!said.contains("switch on the morvabox") && holding.waitForReadyRead(10000))
            said += holding.readAllStandardOutput();
        QVERIFY2(said.contains("switch on the morvabox"), said.constData());
    }
    // Run in the test folder, where a relative name also names a file.
    const QStringList inFolder{"sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.path()};
    // A wait of 1 keeps the row short if the run unexpectedly gets past the port check.
    const CliRun r = runCli({"--port", name(port), "--wait-box", "1", "--lang", "ENG", "ping"}, 10000, inFolder);
    // The holder is ended right after the second run, before any check can return from the test.
    holding.terminate();
    holding.waitForFinished();
    QVERIFY2(r.code == 3, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // An empty receive shows the refused run wrote nothing to the box's side of the pty.
    QVERIFY(box.receive(0).empty());
}

void TestCliChecks::helpListsCommandsAndExitStatus()
{
    // Help needs no port, image or box and must end with status 0.
    const CliRun r = runCli({"--help"});
    QCOMPARE(r.code, 0);
    // "6 an image" checks that the exit status list names status 6, the image refusals tested
    // above.
    for (const char *word : {"flash IMAGE", "erase", "restore-2nd-stage", "backup FILE", "verify IMAGE", "inspect IMAGE",
                             "--force", "--log", "--model", "6 an image"})
        QVERIFY2(r.out.contains(QLatin1String(word)), word);
}

void TestCliChecks::inspect_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");
    // Each row: model name, image file name in the test folder, exit status, and fragments
    // expected on stdout (status 0) or stderr.
    const auto row = [](const char *name, const char *model, const char *image, int code, const QStringList &lines) {
        QTest::newRow(name) << model << image << code << lines;
    };
    // Blocks are 0x20000 bytes here: 0x620000 / 0x20000 = 49 blocks. The erase range 0x7FE00000 +
    // 0x1C0000 ends at 0x7FFC0000, as every offered range below does.
    row("jffs2 at 0x600000", "KX210", "jffs2-at-6M.bin", 0,
        {"size: 0x620000 bytes", "blocks examined: 49", "jffs2 magic: 0x600000",
         "erase after copy: 0x7FE00000, 0x1C0000 bytes"});
    // 0x5A0000 / 0x20000 = 45 blocks, and 0x7FDC0000 + 0x200000 again ends at 0x7FFC0000.
    row("no magic, room after", "KX23xx", "plain-5A.bin", 0,
        {"blocks examined: 45", "jffs2 magic: none", "erase after copy: 0x7FDC0000, 0x200000 bytes"});
    row("exactly 0x600000", "SOLAN318", "plain-6M.bin", 0,
        {"blocks examined: 48", "erase after copy: 0x7FE20000, 0x1A0000 bytes"});
    // The model is written with a blank and still accepted. The file is 0x610000 bytes: 48 whole
    // blocks are examined, and the magic at 0x600000 lies in the half block after them, so it
    // reports none.
    row("magic in the half block", "SOLAN 318", "magic-not-examined.bin", 0,
        {"blocks examined: 48", "jffs2 magic: none", "erase after copy: 0x7FE20000, 0x1A0000 bytes"});
    // 0x420000 / 0x20000 = 33 blocks. The magic is found at 0x400000, yet no erase is offered.
    row("jffs2 elsewhere", "KX4000", "jffs2-at-4M.bin", 0,
        {"blocks examined: 33", "jffs2 magic: 0x400000", "erase after copy: not offered"});
    // 0x7C0000 / 0x20000 = 62 blocks fill the whole area, leaving nothing after the image to
    // erase.
    row("whole OS area", "KX210", "full.img", 0, {"blocks examined: 62", "erase after copy: not offered"});
    // Same size as full.img, but the magic at 0x600000 makes the range from 0x7FE00000 to
    // 0x7FFC0000 offered again.
    row("whole OS area with jffs2", "KX210", "full-jffs2.img", 0,
        {"blocks examined: 62", "erase after copy: 0x7FE00000, 0x1C0000 bytes"});
    // The magic at offset 0 is reported as none: 0x100000 / 0x20000 = 8 blocks are examined.
    row("magic in block 0", "KX210", "magic-block0.bin", 0, {"blocks examined: 8", "jffs2 magic: none"});
    // The same file as the first row, but on the NAND model nothing is scanned and no erase is
    // offered.
    row("NAND, no scan", "KX4020", "jffs2-at-6M.bin", 0,
        {"size: 0x620000 bytes", "blocks examined: 0", "erase after copy: not offered"});
    // Failing rows give status 1 and put their message on stderr.
    row("too big", "KX210", "big.bin", 1, {"file to big!"});
    row("too big for NAND", "KX4020", "nand.nfi", 1, {"file to big!"});
    // An unknown model is a command-line refusal, status 2.
    row("unknown model", "KX999", "full.img", 2, {"unknown model"});
}

void TestCliChecks::inspect()
{
    QFETCH(QString, model);
    QFETCH(QString, image);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    // inspect gets no --port at all; it must finish without touching any port.
    const CliRun r = runCli({"--lang", "ENG", "--model", model, "inspect", path(image)}, 10000);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + r.out + r.err));
    for (const QString &line : lines)
        QVERIFY2((code == 0 ? r.out : r.err).contains(line), qPrintable(line + " in:\n" + r.out + r.err));
}

QTEST_GUILESS_MAIN(TestCliChecks)
#include "test_cli_checks.moc"
