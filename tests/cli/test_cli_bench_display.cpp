// The bench display's pure parts: a slot's line fitted to a terminal's
// width, and the command line that runs the failed slots again.
#include "cli/bench_display.h"

#include <QtTest>

class TestCliBenchDisplay : public QObject {
    Q_OBJECT
private slots:
    void slotLineFitted_data();
    void slotLineFitted();
    void rerunCommand_data();
    void rerunCommand();
};

namespace {
// 55 characters in all: "A1    /dev/ttyUSB0 KX210     flash upload  42% attached".
const SlotLine kLine{"A1   ", "/dev/ttyUSB0", "KX210    ", "flash upload", " 42%", "attached"};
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
