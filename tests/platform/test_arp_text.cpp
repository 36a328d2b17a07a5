// The lookup over the text of /proc/net/arp: the kernel's colon form becomes
// the dash form, the last entry for an address wins, and only whole
// addresses match.
#include "platform/arp_table_posix.h"

#include <QtTest>

namespace {
// Each table begins with this header row, so the lookup must skip it and not take it as an entry.
const char kHeader[] = "IP address       HW type     Flags       HW address            Mask     Device\n";
}

class TestArpText : public QObject {
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("expected");
        // With no entries the lookup returns an empty string.
        QTest::newRow("empty table") << QByteArray() << "";
        QTest::newRow("genuine box")
            << QByteArray("192.168.1.15     0x1         0x2         02:4b:7d:01:02:03     *        eth0\n")
            << "02-4B-7D-01-02-03";
        // The flags column is not checked: an unresolved entry's zero address is still returned.
        QTest::newRow("unresolved entry")
            << QByteArray("192.168.1.15     0x1         0x0         00:00:00:00:00:00     *        eth0\n")
            << "00-00-00-00-00-00";
        QTest::newRow("longer address is another one")
            << QByteArray("192.168.1.150    0x1         0x2         02:4b:7d:01:02:03     *        eth0\n")
            << "";
        // The same address on another device later in the table replaces the earlier hardware
        // address.
        QTest::newRow("last entry wins")
            << QByteArray("192.168.1.15     0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
                          "192.168.1.16     0x1         0x2         11:22:33:44:55:66     *        eth0\n"
                          "192.168.1.15     0x1         0x2         02:4b:7d:0a:0b:0c     *        eth1\n")
            << "02-4B-7D-0A-0B-0C";
        // A row whose address has non-hex digits and a row cut short are skipped, leaving the
        // first valid entry.
        QTest::newRow("garbled address skipped")
            << QByteArray("192.168.1.15     0x1         0x2         02:4b:7d:01:02:03     *        eth0\n"
                          "192.168.1.15     0x1         0x2         02:zz:7d:01:02:03     *        eth1\n"
                          "192.168.1.15     0x1\n")
            << "02-4B-7D-01-02-03";
    }
    void lookup()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QString, expected);
        const std::string table = kHeader + rows.toStdString();
        // The wanted address is given as four bytes and compared as a whole address against each
        // row.
        QCOMPARE(QString::fromStdString(arp_native::macInProcText(table, {192, 168, 1, 15})), expected);
    }
};

QTEST_GUILESS_MAIN(TestArpText)
#include "test_arp_text.moc"
