// The UDP socket of a box's run in a bench (UdpSocket::setRelay), against a
// plain socket playing the relay on loopback: it binds 127.0.0.1 on a port of
// its own and says so, sends through the relay with the destination in the
// header, takes the relay's datagrams as the box's, and anything else as what
// it is, so a local program cannot pass for the box by writing a header.
#include "platform/udp_relay_header.h"
#include "platform/udp_socket.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

namespace {
constexpr uint32_t kBox = 0x7F000102;   // 127.0.1.2
constexpr uint16_t kBoxPort = 19288;
constexpr int kWaitMs = 5000;            // loopback delivers at once; slack for a loaded machine

QByteArray headed(uint32_t ipv4, uint16_t port, const QByteArray &payload)
{
    QByteArray d(udp_relay::kHeaderBytes, '\0');
    udp_relay::putHeader(reinterpret_cast<uint8_t *>(d.data()), ipv4, port);
    return d + payload;
}

QByteArray receive(QUdpSocket &s, quint16 *fromPort = nullptr)
{
    if (!s.hasPendingDatagrams() && !s.waitForReadyRead(kWaitMs))
        return "(nothing)";
    QByteArray d(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(d.data(), d.size(), nullptr, fromPort);
    return d;
}
} // namespace

class TestUdpRelay : public QObject {
    Q_OBJECT
private slots:
    void throughTheRelay();
};

void TestUdpRelay::throughTheRelay()
{
    QUdpSocket relay;
    QVERIFY(relay.bind(QHostAddress::LocalHost, 0));
    UdpSocket run;
    run.setLocalHost(QStringLiteral("127.0.0.1"));
    run.setLocalPort(QStringLiteral("19288"));   // not taken: the relay holds the PC's port
    run.setRelay(relay.localPort());
    QVERIFY2(run.setBound(true), qPrintable(run.errorText()));
    QVERIFY(run.boundPort() != 0 && run.boundPort() != kBoxPort);

    // A header alone says where the run listens.
    quint16 runPort = 0;
    QCOMPARE(receive(relay, &runPort), QByteArray(udp_relay::kHeaderBytes, '\0'));
    QCOMPARE(runPort, run.boundPort());

    // Out: the datagram with its destination before it.
    QVERIFY(run.sendTo(kBox, kBoxPort, "frame", 5));
    QCOMPARE(receive(relay), headed(kBox, kBoxPort, "frame"));

    // In from the relay: as the box sent it.
    relay.writeDatagram(headed(kBox, kBoxPort, "answer"), QHostAddress::LocalHost, runPort);
    QVERIFY(run.waitForDatagram(std::chrono::milliseconds(kWaitMs)));
    char buffer[64];
    uint32_t from = 0;
    uint16_t port = 0;
    QCOMPARE(run.readDatagram(buffer, sizeof buffer, &from, &port), 6);
    QCOMPARE(QByteArray(buffer, 6), QByteArray("answer"));
    QCOMPARE(from, kBox);
    QCOMPARE(port, kBoxPort);

    // In from anyone else, header and all: what it is.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::LocalHost, 0));
    other.writeDatagram(headed(kBox, kBoxPort, "forged"), QHostAddress::LocalHost, runPort);
    QVERIFY(run.waitForDatagram(std::chrono::milliseconds(kWaitMs)));
    QCOMPARE(run.readDatagram(buffer, sizeof buffer, &from, &port), udp_relay::kHeaderBytes + 6);
    QCOMPARE(from, uint32_t(0x7F000001));
    QCOMPARE(port, other.localPort());
}

QTEST_GUILESS_MAIN(TestUdpRelay)
#include "test_udp_relay.moc"
