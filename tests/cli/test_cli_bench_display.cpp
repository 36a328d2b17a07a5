// The bench display: a slot's line fitted to a terminal's width, the slots
// that fit a terminal's height, the redraw on a pseudo-terminal that has
// fewer rows than slots, and the command line that runs the failed slots again.
#include "cli/bench_display.h"

#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestCliBenchDisplay : public QObject {
    Q_OBJECT
private slots:
    void slotLineFitted_data();
    void slotLineFitted();
    void slotsThatFit_data();
    void slotsThatFit();
    void redrawFitsTheTerminal_data();
    void redrawFitsTheTerminal();
    void rerunCommand_data();
    void rerunCommand();
};

namespace {
// 55 characters in all: "A1    /dev/ttyUSB0 KX210     flash upload  42% attached".
const SlotLine kLine{"A1   ", "/dev/ttyUSB0", "KX210    ", "flash upload", " 42%", "attached"};

constexpr int kPtyQuietMs = 200;   // a pseudo-terminal silent this long has passed on all it was given

// One box per letter of `states`: r running, d done, f failed; slots s0, s1, ...
QList<BenchBoxState> boxesIn(const QString &states)
{
    QList<BenchBoxState> boxes;
    for (qsizetype i = 0; i < states.size(); ++i) {
        BenchLine line;
        line.slot = QStringLiteral("s%1").arg(i);
        line.port = QStringLiteral("/dev/ttyUSB%1").arg(i);
        BenchBoxState b(line);
        b.ended = states[i] != QLatin1Char('r');
        b.ok = states[i] == QLatin1Char('d');
        b.exit = b.ok ? 0 : 1;
        boxes << b;
    }
    return boxes;
}
}

void TestCliBenchDisplay::slotLineFitted_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");
    QTest::newRow("wide: everything") << 120 << "A1    /dev/ttyUSB0 KX210     flash upload  42% attached";
    QTest::newRow("just wide enough") << 56 << "A1    /dev/ttyUSB0 KX210     flash upload  42% attached";
    QTest::newRow("one short: the port goes") << 55 << "A1    KX210     flash upload  42% attached";
    QTest::newRow("then the model") << 42 << "A1    flash upload  42% attached";
    QTest::newRow("then the command") << 32 << "A1     42% attached";
    QTest::newRow("slot, percent and state cut") << 12 << "A1     42% ";
}

void TestCliBenchDisplay::slotLineFitted()
{
    QFETCH(int, columns);
    QFETCH(QString, line);
    const QString fitted = fitSlotLine(kLine, columns);
    QCOMPARE(fitted, line);
    QVERIFY(fitted.size() <= columns - 1);
}

void TestCliBenchDisplay::slotsThatFit_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<int>("more");
    QTest::newRow("rows unknown: every slot") << 0 << "dddddddddddd" << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0;
    QTest::newRow("just room: the slots and the cursor's line") << 9 << "rrrrrrrr" << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 0;
    QTest::newRow("one row short: one line says the rest") << 8 << "rrrrrrrr" << QList<int>{0, 1, 2, 3, 4, 5} << 2;
    QTest::newRow("failed first, then running, in file order") << 5 << "drdfdrdf" << QList<int>{1, 3, 7} << 5;
    QTest::newRow("running before done") << 4 << "ddrdr" << QList<int>{2, 4} << 3;
    QTest::newRow("two rows: only the count") << 2 << "rrr" << QList<int>{} << 3;
    QTest::newRow("one row: only the count") << 1 << "rf" << QList<int>{} << 2;
}

void TestCliBenchDisplay::slotsThatFit()
{
    QFETCH(int, rows);
    QFETCH(QString, states);
    QFETCH(QList<int>, shown);
    QFETCH(int, more);
    const SlotsShown fit = ::slotsThatFit(boxesIn(states), rows);
    QCOMPARE(fit.boxes, shown);
    QCOMPARE(fit.more, more);
}

void TestCliBenchDisplay::redrawFitsTheTerminal_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("boxCount");
    QTest::addColumn<QString>("more");   // the last line, when not every slot fits
    QTest::newRow("8 slots on 24 rows") << 24 << 8 << QString();
    QTest::newRow("8 slots on 9 rows") << 9 << 8 << QString();
    QTest::newRow("8 slots on 8 rows") << 8 << 8 << "… and 2 more";
    QTest::newRow("40 slots on 24 rows") << 24 << 40 << "… and 18 more";
    QTest::newRow("8 slots on 3 rows") << 3 << 8 << "… and 7 more";
}

// On a pseudo-terminal of `rows`: every cursor move up goes back over no
// more lines than a redraw drew, and no redraw draws more than fit above the
// cursor's line, so nothing scrolls out from under the redraw.
void TestCliBenchDisplay::redrawFitsTheTerminal()
{
    QFETCH(int, rows);
    QFETCH(int, boxCount);
    QFETCH(QString, more);
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = quint16(rows);
    size.ws_col = 60;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        QSKIP("no pseudo-terminal here (openpty failed)");
    std::FILE *terminal = ::fdopen(slave, "w");
    QVERIFY(terminal);
    const QList<BenchBoxState> boxes = boxesIn(QString(boxCount, QLatin1Char('r')).replace(1, 1, QStringLiteral("f")));
    QByteArray drawn;
    const auto readAll = [&] {
        char buffer[4096];
        // The terminal passes bytes on from a queue of its own: the last ones come a moment later.
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, kPtyQuietMs) > 0;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            drawn.append(buffer, n);
        }
    };
    {
        BenchDisplay display(terminal, boxes);
        for (int i = 0; i < 3; ++i) {
            display.boxChanged(i);
            readAll();
        }
        display.note(QStringLiteral("warning: a line above the slots"));
        readAll();
    }
    std::fclose(terminal);
    ::close(master);
    const QString text = QString::fromUtf8(drawn);
    QStringList redraws = text.split(QRegularExpression(QStringLiteral("\\x1b\\[\\d+A")));
    QCOMPARE(redraws.size(), 4);   // three redraws, then the note's line and a fourth: three moves up
    QVERIFY(redraws.last().startsWith(QLatin1String("\rwarning: a line above the slots\x1b[K\r\n")));
    redraws.last() = redraws.last().section(QLatin1Char('\n'), 1);
    const int fit = rows - 1;
    for (const QString &redraw : redraws) {
        const int lines = int(redraw.count(QLatin1Char('\n')));
        QVERIFY2(lines <= fit, qPrintable(QStringLiteral("%1 lines drawn on %2 rows").arg(lines).arg(rows)));
        QVERIFY2(redraw.contains(QLatin1String("s1 ")), "the failed slot is shown");
        if (!more.isEmpty())
            QVERIFY2(redraw.contains(more + QStringLiteral("\x1b[K")), qPrintable(redraw));
        QVERIFY2(redraw.endsWith(QLatin1String("\x1b[J")), "the rest of the screen is cleared");
    }
    static const QRegularExpression up(QStringLiteral("\\x1b\\[(\\d+)A"));
    for (auto it = up.globalMatch(text); it.hasNext();)
        QVERIFY(it.next().captured(1).toInt() <= fit);
}

void TestCliBenchDisplay::rerunCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("command");
    QTest::newRow("--only added after the program")
        << QStringList{"/usr/bin/morvaup-cli", "--yes", "bench", "b.txt"} << QStringList{"B", "d-2"}
        << "/usr/bin/morvaup-cli --only B,d-2 --yes bench b.txt";
    QTest::newRow("an --only replaced") << QStringList{"morvaup-cli", "--only", "A,B,C", "bench", "b.txt"}
                                        << QStringList{"C"} << "morvaup-cli --only C bench b.txt";
    QTest::newRow("an --only=... replaced, options after the file kept")
        << QStringList{"morvaup-cli", "bench", "b.txt", "--only=A", "--log-dir", "logs"} << QStringList{"A"}
        << "morvaup-cli --only A bench b.txt --log-dir logs";
    QTest::newRow("words quoted for the shell")
        << QStringList{"morvaup-cli", "--events", "my events.jsonl", "bench", "it's.txt"} << QStringList{"A"}
        << "morvaup-cli --only A --events 'my events.jsonl' bench 'it'\\''s.txt'";
}

void TestCliBenchDisplay::rerunCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, failed);
    QFETCH(QString, command);
    QCOMPARE(::rerunCommand(arguments, failed), command);
}

QTEST_GUILESS_MAIN(TestCliBenchDisplay)
#include "test_cli_bench_display.moc"
