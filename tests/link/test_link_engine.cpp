// The request engine and the attach sequence against a scripted box: over a
// real pseudo-terminal (SerialPort on the slave side) and over loopback UDP
// (the PC on 127.0.0.21:19288, the box on 127.0.0.22:19288; other cases
// have address pairs of their own).
#include "common/link_peer.h"
#include "common/recorder_panel.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {
const char *kPcAddress = "127.0.0.21";
const char *kBoxAddress = "127.0.0.22";
const char *kStrangerAddress = "127.0.0.23";

// The log's lines without their time stamps.
QStringList logLines(const QString &log)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString &l : lines)
        l.remove(stamp);
    return lines;
}

QByteArray hex(const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())).toHex(' '); }

Bytes discoverNaming(std::array<uint8_t, 4> ip)
{
    return peerFrame(KX_OP_DISCOVER, 0x01, {0xC2, 0x00, 0x02, 0x4B, 0x7D, 0x11, 0x22, 0x33, ip[0], ip[1], ip[2], ip[3]});
}
}

class TestLinkEngine : public QObject {
    Q_OBJECT

    RecorderPanel panel;
    std::unique_ptr<SerialPort> serial;
    std::unique_ptr<UdpSocket> udp;
    std::unique_ptr<kx_context> ctx;
    std::unique_ptr<LinkPeer> peer;

    // A fresh session wired to the panel; the transports are added per case.
    void freshSession()
    {
        ctx = std::make_unique<kx_context>();
        ctx->io.panel = &panel;
        kxtest_init(ctx.get());
        panel = RecorderPanel();
        DebugLevel = 1;
    }

    void serialPeer(PeerScript script)
    {
        peer = std::make_unique<LinkPeer>();
        const std::string path = peer->openPty();
        QVERIFY2(!path.empty(), "no pseudo-terminal available");
        serial = std::make_unique<SerialPort>();
        serial->setPortName(QString::fromStdString(path));
        QVERIFY2(serial->open(), qPrintable(serial->errorText()));
        ctx->io.serial = serial.get();
        peer->start(std::move(script));
    }

    void udpPeer(PeerScript script, const char *pcAddress = kPcAddress, const char *boxAddress = kBoxAddress)
    {
        peer = std::make_unique<LinkPeer>();
        QVERIFY2(peer->openUdp(boxAddress, KX_PORT), boxAddress);
        peer->setUdpTarget(pcAddress, KX_PORT);
        udp = std::make_unique<UdpSocket>();
        udp->setLocalHost(QString::fromLatin1(pcAddress));
        udp->setLocalPort(QString::number(KX_PORT));
        QVERIFY2(udp->setBound(true), qPrintable(udp->errorText()));
        QObject::connect(udp.get(), &UdpSocket::dataAvailable, udp.get(), [this] { udpfdDataAvailable(ctx.get()); });
        ctx->io.udp = udp.get();
        ctx->use_net = 1;
        ctx->transport = 1;
        ctx->link_state = 1;
        kxtest_parse_ip(QString::fromLatin1(boxAddress), ctx->box_ip);
        panel.boxIp = QString::fromLatin1(boxAddress);
        peer->start(std::move(script));
    }

private slots:
    void cleanup()
    {
        if (peer)
            peer->stop();
        peer.reset();
        serial.reset();
        udp.reset();
        DebugLevel = 0;
    }

    // A silent box: seven transmissions about a second apart, then -1.
    void unansweredRequestGivesUpAfterSevenTransmissions()
    {
        freshSession();
        serialPeer({});
        uint8_t frame[KX_SMALL_FRAME];
        kxtest_build_nop(ctx.get(), frame, sizeof frame);
        QCOMPARE(kxtest_request(ctx.get(), frame, sizeof frame, -1), -1);
        QTRY_COMPARE(peer->frameCount(), 7);
        QStringList expected;
        for (int i = 1; i <= 7; ++i)
            expected << QStringLiteral("server: retry  %1").arg(i);
        expected << QStringLiteral("timeout resending packets..");
        QCOMPARE(logLines(panel.log), expected);
        for (const Bytes &f : peer->frames())
            QCOMPARE(hex(f), QByteArray("4b 58 00 07 04 01 11"));
    }

    void answerInTheThirdWaitEndsTheRequest()
    {
        freshSession();
        udpPeer([](const Bytes &f, int index) { return index == 2 ? peerAck(f[5], 4711) : Bytes{}; });
        uint8_t frame[KX_SMALL_FRAME];
        kxtest_build_calccrc32(ctx.get(), frame, sizeof frame, 0x100000, 0x2000);
        QCOMPARE(kxtest_request(ctx.get(), frame, sizeof frame, -1), 4711);
        QCOMPARE(peer->frameCount(), 3);
        QCOMPARE(logLines(panel.log), QStringList({"server: retry  1", "server: retry  2"}));
    }

    void stoppedLinkSendsNothing()
    {
        freshSession();
        serialPeer([](const Bytes &f, int) { return peerAck(f[5], 0); });
        ctx->link_state = -1;
        uint8_t frame[KX_SMALL_FRAME];
        kxtest_build_nop(ctx.get(), frame, sizeof frame);
        QCOMPARE(kxtest_request(ctx.get(), frame, sizeof frame, -1), -1);
        QTest::qWait(50);
        QCOMPARE(peer->frameCount(), 0);
        QCOMPARE(panel.log, QString());
    }

    // The discover arrives in a serial receive event; the attach request and
    // the Ping wait nested inside it, where Qt emits no further readyRead.
    void discoverAttachesInSerialMode()
    {
        freshSession();
        serialPeer([](const Bytes &f, int) {
            return f[4] == KX_OP_NOP ? peerAck(f[5], KX_NOP_ANSWER) : peerAck(f[5], 0);
        });
        QObject::connect(serial.get(), &SerialPort::rxChar, serial.get(),
                         [this](int n) { kxtest_serial_receive(ctx.get(), n); });
        panel.onPing = [this] {
            uint8_t nop[KX_SMALL_FRAME];
            kxtest_build_nop(ctx.get(), nop, sizeof nop);
            ctx->link_state = kxtest_request(ctx.get(), nop, sizeof nop, -1) == KX_NOP_ANSWER ? 1 : 0;
        };
        server_ip_is(ctx.get(), {192, 168, 0, 1});
        peer->send(peerFrame(KX_OP_DISCOVER, 0x01, {0xC2, 0x00, 0x02, 0x4B, 0x7D, 0x11, 0x22, 0x33, 10, 0, 0, 2}));
        QTRY_VERIFY_WITH_TIMEOUT(panel.calls.contains(QStringLiteral("enable:1")), 5000);

        // The frame was peerFrame(0, 1, ...): byte 5 is the baud rate's high byte.
        QVERIFY(logLines(panel.log).contains(QStringLiteral("server: got discover packet, ip 10.0.0.2, baud 115200")));
        const auto frames = peer->frames();
        QCOMPARE(frames.size(), size_t(2));
        const Bytes attach = peerFrame(KX_OP_ATTACH, 0, {0x01, 0xC2, 0x00, 0x02, 0x4B, 0x7D, 0x00, 0x00, 0xFF,
                                                          10, 0, 0, 2, 192, 168, 0, 1});
        QCOMPARE(hex(frames[0]), hex(attach));
        QCOMPARE(frames[1][4], uint8_t(KX_OP_NOP));
        QCOMPARE(ctx->link_state, 1);
        QCOMPARE(ctx->transport, 0);
        QCOMPARE(panel.status, QStringLiteral("Box attached and ready"));
        QVERIFY(panel.calls.contains(QStringLiteral("status:attached box, wating for 2nd acknowledge")));
    }

    // The operator disconnects while the box leaves one frame of the attach
    // unanswered (the attach request, the first or the second Ping), and may
    // connect again at once. The attach stops there: nothing more is sent,
    // logged or shown, and a new connection keeps its own state.
    void disconnectDuringTheAttach_data()
    {
        QTest::addColumn<int>("silentFrame");
        QTest::addColumn<bool>("reconnect");
        const char *stage[] = {"attach request", "first Ping", "second Ping"};
        for (int frame = 0; frame < 3; ++frame) {
            QTest::addRow("%s, Disconnect", stage[frame]) << frame << false;
            QTest::addRow("%s, Disconnect and Connect", stage[frame]) << frame << true;
        }
    }
    void disconnectDuringTheAttach()
    {
        QFETCH(int, silentFrame);
        QFETCH(bool, reconnect);
        freshSession();
        // Frame 0 is the attach, 1 and 2 the Pings' NOPs; the first NOP is
        // answered "not alive" so that the second Ping follows at once.
        serialPeer([silentFrame](const Bytes &f, int index) {
            if (index >= silentFrame)
                return Bytes{};
            return peerAck(f[5], f[4] == KX_OP_ATTACH ? 0 : 0x0BAD);
        });
        panel.onPing = [this] {
            uint8_t nop[KX_SMALL_FRAME];
            kxtest_build_nop(ctx.get(), nop, sizeof nop);
            const bool alive = kxtest_request(ctx.get(), nop, sizeof nop, -1) == KX_NOP_ANSWER;
            if (ctx->link_state != -1)
                ctx->link_state = alive ? 1 : 0;
        };
        int sentBeforeStop = -1;
        qsizetype logBeforeStop = -1;
        const QString prepared = QStringLiteral("Connection prepared, now switch on the morvabox!");
        panel.when = [&] { return peer->frameCount() > silentFrame; };
        panel.act = [&] {
            sentBeforeStop = peer->frameCount();
            logBeforeStop = panel.log.size();
            kxtest_stop(ctx.get());   // Disconnect
            panel.SetStatusText(QString(), true);
            if (reconnect) {
                kxtest_zero(ctx.get());   // Connect
                panel.SetStatusText(prepared, true);
            }
            panel.calls << QStringLiteral("operator done");
        };

        const AttachOutcome outcome = kxtest_attach(ctx.get());
        QTest::qWait(100);
        QCOMPARE(sentBeforeStop, silentFrame + 1);
        QCOMPARE(peer->frameCount(), sentBeforeStop);
        QCOMPARE(panel.calls.last(), QStringLiteral("operator done"));
        QCOMPARE(panel.log.mid(logBeforeStop), QString());
        QCOMPARE(panel.status, reconnect ? prepared : QString());
        QCOMPARE(ctx->link_state, reconnect ? 0 : -1);
        QCOMPARE(outcome, AttachOutcome::Stopped);
        QCOMPARE(ctx->io.attachOutcome, reconnect ? AttachOutcome::Pending : AttachOutcome::Stopped);
    }

    // One address serves sending and the sender filter: a discover that comes
    // while the box is attached, naming another address, changes nothing.
    void discoverWhileAttachedChangesNothing()
    {
        freshSession();
        udpPeer([](const Bytes &f, int) { return f[4] == KX_OP_NOP ? peerAck(f[5], KX_NOP_ANSWER) : Bytes{}; },
                "127.0.0.31", "127.0.0.32");
        ctx->seq_in = 1;
        peer->send(discoverNaming({127, 0, 0, 99}));
        pollUntil([&] { return !panel.log.isEmpty(); });
        QCOMPARE(logLines(panel.log), QStringList({"server: got discover packet, ip 127.0.0.99, baud 115200",
                                                   "server: discover packet ignored, no attach is awaited"}));
        QCOMPARE(hex(Bytes(ctx->box_ip, ctx->box_ip + 4)), QByteArray("7f 00 00 20"));
        uint8_t nop[KX_SMALL_FRAME];
        kxtest_build_nop(ctx.get(), nop, sizeof nop);
        QCOMPARE(kxtest_request(ctx.get(), nop, sizeof nop, -1), KX_NOP_ANSWER);
        QCOMPARE(ctx->link_state, 1);
    }

    // Network mode with the PC's port held by another socket: the attach stops
    // until the next Connect, and the operator learns where and why.
    void portAlreadyBoundStopsTheAttach()
    {
        freshSession();
        DebugLevel = 0;
        LinkPeer holder;   // binds as a box would, willing to share the port
        QVERIFY(holder.openUdp("127.0.0.41", KX_PORT));
        serialPeer([](const Bytes &f, int) { return peerAck(f[5], f[4] == KX_OP_NOP ? KX_NOP_ANSWER : 0); });
        udp = std::make_unique<UdpSocket>();
        ctx->io.udp = udp.get();
        panel.useNet = true;
        panel.pcIp = QStringLiteral("127.0.0.41");
        panel.boxIp = QStringLiteral("127.0.0.42");

        QCOMPARE(kxtest_attach(ctx.get()), AttachOutcome::BindFailed);
        QCOMPARE(ctx->io.attachOutcome, AttachOutcome::BindFailed);
        const QString text = QStringLiteral("Could not bind the UDP socket to 127.0.0.41:19288: ") + udp->errorText();
        QVERIFY(!udp->errorText().isEmpty());
        QCOMPARE(panel.calls, QStringList{"box:Error:" + text});
        QCOMPARE(panel.log, text + QStringLiteral("\r\n"));
        QVERIFY(!udp->isBound());
        // Later discovers do not attach on the serial line instead.
        DebugLevel = 1;
        uint8_t discover[KX_RXBUF_SIZE] = {};
        const Bytes d = discoverNaming({127, 0, 0, 42});
        std::copy(d.begin(), d.end(), discover);
        kxtest_rx_frame(ctx.get(), discover, KX_FRAME_MAX, 0);
        QTest::qWait(100);
        QCOMPARE(peer->frameCount(), 0);
        QCOMPARE(ctx->link_state, 0);
    }

    // Datagrams are the network's word: only the box's, and only whole frames.
    void untrustedDatagrams_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("fromPort");
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("answered");
        const Bytes nop = peerFrame(KX_OP_NOP, 1, {});
        auto bytes = [](const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };
        QByteArray withTail = bytes(nop) + QByteArray("tail");
        QByteArray tooLong = bytes(nop);
        tooLong[3] = 40;
        QByteArray tooShort = bytes(nop);
        tooShort[3] = 4;
        const int box = KX_PORT;
        QTest::newRow("stranger") << kStrangerAddress << box << bytes(nop)
                                  << "server: ignoring datagram from 127.0.0.23, not from the box" << false;
        // Any local program can send from the box's address on a port of its own.
        QTest::newRow("box's address, another port") << kBoxAddress << 40000 << bytes(nop)
                                  << "server: ignoring datagram from 127.0.0.22:40000, not from the box's port 19288 (1 so far)"
                                  << false;
        QTest::newRow("length beyond datagram") << kBoxAddress << box << tooLong
                                  << "server: ignoring datagram of 7 bytes with length field 40" << false;
        QTest::newRow("length below 5") << kBoxAddress << box << tooShort
                                  << "server: ignoring datagram of 7 bytes with length field 4" << false;
        // Longer than any frame: cut at the receive buffer, and the frame it
        // claims does not fit in what was kept.
        QByteArray oversized = bytes(nop) + QByteArray(4000 - int(nop.size()), 'x');
        oversized[2] = char(4000 >> 8);
        oversized[3] = char(4000 & 0xFF);
        QTest::newRow("oversized") << kBoxAddress << box << oversized
                                   << QString::asprintf("server: ignoring datagram of %d bytes with length field 4000",
                                                        int(KX_FRAME_MAX)) << false;
        QTest::newRow("trailing bytes ignored") << kBoxAddress << box << withTail << QString() << true;
    }
    void untrustedDatagrams()
    {
        QFETCH(QString, from);
        QFETCH(int, fromPort);
        QFETCH(QByteArray, datagram);
        QFETCH(QString, line);
        QFETCH(bool, answered);
        freshSession();
        DebugLevel = 2;   // a datagram from the box's address but another port is logged at 2
        udpPeer({});
        ctx->seq_in = 1;
        LinkPeer stranger;
        const bool fromBox = from == QLatin1String(kBoxAddress) && fromPort == KX_PORT;
        if (!fromBox)
            QVERIFY(stranger.openUdp(qPrintable(from), uint16_t(fromPort)));
        LinkPeer &out = fromBox ? *peer : stranger;
        out.setUdpTarget(kPcAddress, KX_PORT);
        out.send(Bytes(datagram.begin(), datagram.end()));
        pollUntil([&] { return !panel.log.isEmpty() || peer->frameCount() > 0; });
        if (answered) {
            QTRY_COMPARE(peer->frameCount(), 1);
            QCOMPARE(hex(peer->frames()[0]), hex(peerAck(1, KX_NOP_ANSWER)));
        } else {
            QCOMPARE(logLines(panel.log), QStringList(line));
            QCOMPARE(ctx->seq_in, uint8_t(1));
            QCOMPARE(peer->frameCount(), 0);
        }
        QCOMPARE(ctx->io.foreignDatagrams, fromBox ? 0u : 1u);
    }

private:
    void pollUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 2000) {
            kxtest_poll(ctx.get());
            QTest::qWait(2);
        }
    }
    static void server_ip_is(kx_context *c, std::array<uint8_t, 4> ip) { std::copy(ip.begin(), ip.end(), c->server_ip); }
};

QTEST_GUILESS_MAIN(TestLinkEngine)
#include "test_link_engine.moc"
