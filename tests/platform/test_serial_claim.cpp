// One device, one user: a serial port claims the device its name resolves to,
// so a second port on the same device under any name (the same name, a
// symbolic link, the node behind a link) fails as in use and sends nothing,
// for root as well. Qt's own lock file is keyed by the name and root passes
// it: the rows with a link show what it misses.
#include "common/link_peer.h"
#include "platform/serial_port.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSerialClaim : public QObject {
    Q_OBJECT
private slots:
    void secondOpenIsInUse_data();
    void secondOpenIsInUse();
};

void TestSerialClaim::secondOpenIsInUse_data()
{
    QTest::addColumn<bool>("holderByLink");
    QTest::addColumn<bool>("secondByLink");
    QTest::newRow("same name twice") << false << false;
    QTest::newRow("link, then the pty") << true << false;
    QTest::newRow("the pty, then a link") << false << true;
}

void TestSerialClaim::secondOpenIsInUse()
{
    QFETCH(bool, holderByLink);
    QFETCH(bool, secondByLink);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LinkPeer box;
    const QString pty = QString::fromStdString(box.openPty());
    QVERIFY(!pty.isEmpty());
    const QString link = dir.filePath("box-port");
    QVERIFY(QFile::link(pty, link));

    SerialPort holder, second;
    holder.setPortName(holderByLink ? link : pty);
    QVERIFY2(holder.open(), qPrintable(holder.errorText()));
    second.setPortName(secondByLink ? link : pty);
    QVERIFY(!second.open());
    QCOMPARE(second.failure(), SerialPort::OpenFailure::InUse);
    QVERIFY2(second.errorText().contains(second.portName()), qPrintable(second.errorText()));
    QCOMPARE(second.write("x", 1), -1);

    // The holder's line is intact: the first bytes the box sees are its own.
    QCOMPARE(holder.writeText("held"), 4);
    const Bytes got = box.receive(2000);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(got.data()), qsizetype(got.size())), QByteArray("held"));

    // The claim ends with the holder's port.
    holder.close();
    QVERIFY2(second.open(), qPrintable(second.errorText()));
}

QTEST_GUILESS_MAIN(TestSerialClaim)
#include "test_serial_claim.moc"
