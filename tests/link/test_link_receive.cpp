// The receive side: rings, frame assembler, dispatcher and handlers, transport
// error lines and the send trace. Acknowledgements go out through a real
// SerialPort on a pseudo-terminal and are read back on its far side.
#include "common/link_peer.h"
#include "common/recorder_panel.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <QtTest>
#include <functional>
#include <memory>

namespace {
// Renders bytes as lowercase hex pairs separated by spaces, the form in which every expected
// frame, ack and log comparison in these tests is written.
QByteArray hex(const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())).toHex(' '); }
// Parses text in the form hex() writes; QByteArray::fromHex skips the separating spaces.
Bytes bytesOf(const QByteArray &hexText) { const QByteArray b = QByteArray::fromHex(hexText); return Bytes(b.begin(), b.end()); }
QByteArray ackHex(uint8_t seq, int32_t value) { return hex(peerAck(seq, value)); }
QByteArray frameHex(uint8_t op, uint8_t seq, const Bytes &payload = {}) { return hex(peerFrame(op, seq, payload)); }
// Big-endian four bytes, the order the frame fields use: be32(1234) gives 00 00 04 d2, which the
// progress row expects back as 1234.
Bytes be32(int32_t v) { return {uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8), uint8_t(v)}; }
QString withoutStamps(QString log)
{
    // Time stamps look like "12:34:56.789 " with their trailing space, so removing them makes log
    // comparisons independent of the clock.
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    return log.remove(stamp);
}
// Takes the first argument by value, so both callers' vectors stay unchanged.
Bytes cat(Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; }

// A panel whose repaint runs a test step: the progress handler repaints, so a
// frame dispatched there is dispatched nested in the progress frame's handling.
class PumpingPanel : public RecorderPanel {
public:
    // One-shot hook: at most one test step per set hook.
    std::function<void()> onRepaint;
    // The hook is moved out before it runs, so a repaint caused by the nested step itself finds it
    // empty and cannot recurse.
    void repaint() override { if (onRepaint) { auto f = std::move(onRepaint); f(); } }
};
}

class TestLinkReceive : public QObject {
    Q_OBJECT
    PumpingPanel panel;
    // The far side of the pseudo-terminal; it stands in for the box and reads back what the engine
    // sends.
    std::unique_ptr<LinkPeer> far;
    std::unique_ptr<SerialPort> serial;
    // Fresh for every test, so ring indices, sequence numbers and buffers never carry over between
    // rows.
    std::unique_ptr<kx_context> ctx;

    // Frames the engine sent on the serial line, in hexadecimal.
    QList<QByteArray> sentFrames()
    {
        QList<QByteArray> out;
        // Whatever arrived on the far side, possibly several frames back to back.
        Bytes b = far->receive(100);
        while (b.size() >= 4) {
            // Bytes 2 and 3 hold the whole frame length big-endian, header included: a NOP "4b 58
            // 00 07 04 01 11" gives 7.
            const size_t len = size_t(b[2]) << 8 | b[3];
            // A length below 5 cannot be a frame, and one beyond the bytes read would slice past
            // the end; either stops the split and drops the rest.
            if (len < 5 || len > b.size())
                break;
            out << hex(Bytes(b.begin(), b.begin() + long(len)));
            b.erase(b.begin(), b.begin() + long(len));
        }
        return out;
    }

    // Bytes from the far side into the serial ring, through the port, in
    // pieces small enough for the pseudo-terminal's buffer.
    void arrive(const Bytes &bytes)
    {
        // Larger writes could exceed what the pseudo-terminal buffers before the port reads them.
        constexpr size_t kPiece = 1024;
        for (size_t pos = 0; pos < bytes.size(); pos += kPiece) {
            const Bytes piece(bytes.begin() + long(pos), bytes.begin() + long(std::min(bytes.size(), pos + kPiece)));
            far->send(piece);
            // Waits until the whole piece can be read, so ser_readin moves exactly what was sent
            // into the ring.
            QTRY_VERIFY(serial->bytesAvailable() >= qint64(piece.size()));
            ser_readin(ctx.get(), int(serial->bytesAvailable()));
        }
    }

    // Bypasses the serial ring and drives the frame assembler directly, one byte per call.
    void feed(const Bytes &bytes)
    {
        for (uint8_t b : bytes)
            kxtest_rx_byte(ctx.get(), b);
    }

    void dispatch(const Bytes &frame)
    {
        // Zeroed buffer: every byte past the frame reads as 0, which some handler tests depend on.
        uint8_t buf[KX_RXBUF_SIZE] = {};
        std::copy(frame.begin(), frame.end(), buf);
        kxtest_rx_frame(ctx.get(), buf, KX_FRAME_MAX, 0);
    }

private slots:
    void init()
    {
        panel = PumpingPanel();
        far = std::make_unique<LinkPeer>();
        const std::string path = far->openPty();
        QVERIFY2(!path.empty(), "no pseudo-terminal available");
        serial = std::make_unique<SerialPort>();
        serial->setPortName(QString::fromStdString(path));
        QVERIFY2(serial->open(), qPrintable(serial->errorText()));
        ctx = std::make_unique<kx_context>();
        ctx->io.panel = &panel;
        ctx->io.serial = serial.get();
        kxtest_init(ctx.get());
        // Puts the engine in a linked state expecting sequence 1, so the first frame a test sends
        // with sequence 1 is taken in order.
        ctx->link_state = 1;
        ctx->seq_in = 1;
        DebugLevel = 1;
    }
    // The serial port is released before its pseudo-terminal peer; DebugLevel goes back to 0
    // because it is global and outlives the context.
    void cleanup() { serial.reset(); far.reset(); DebugLevel = 0; }

    void ringsStartEmpty()
    {
        // Set beforehand to show that a take from an empty ring clears the pending flag as well as
        // failing.
        ctx->ser_pending = ctx->udp_pending = 1;
        uint8_t b, d[KX_RXBUF_SIZE];
        QVERIFY(!kxtest_take_byte(ctx.get(), &b));
        QVERIFY(!kxtest_take_datagram(ctx.get(), d));
        QCOMPARE(ctx->ser_pending, uint8_t(0));
        QCOMPARE(ctx->udp_pending, uint8_t(0));
    }

    void serialRingWrapsInArrivalOrder()
    {
        // With the tail one slot behind the head the ring is empty; 11 of the 30 bytes fill the
        // slots up to the end and the other 19 wrap to the front, so the head ends at 19.
        ctx->ser_tail = KX_SER_RING_SIZE - 12;
        ctx->ser_head = KX_SER_RING_SIZE - 11;
        Bytes sent(30);
        for (int i = 0; i < 30; ++i)
            sent[size_t(i)] = uint8_t(100 + i);
        arrive(sent);
        QCOMPARE(ctx->ser_head, 19);
        Bytes got;
        uint8_t b;
        // Drains until empty; the bytes must come back in the order sent across the wrap.
        while (kxtest_take_byte(ctx.get(), &b))
            got.push_back(b);
        QCOMPARE(hex(got), hex(sent));
        // The wrap alone must not be reported as an overflow.
        QCOMPARE(panel.log, QString());
    }

    // 20480 unread bytes fit; the next one overwrites the byte taken last.
    void serialRingOverflow()
    {
        uint8_t b;
        // Taking one byte first moves the tail, so the full ring test below starts from an offset
        // position.
        arrive({1});
        QVERIFY(kxtest_take_byte(ctx.get(), &b));
        arrive(Bytes(KX_SER_RING_SIZE - 1, 0x55));
        QCOMPARE(panel.log, QString());
        arrive({2});
        // After an overflow nothing can be taken: the ring reads as empty.
        QCOMPARE(panel.log, QStringLiteral("PANIC, SER BUFFER OVERFLOW 0!\r\n"));
        QVERIFY(!kxtest_take_byte(ctx.get(), &b));
    }

    // After a take nine datagrams wait; the tenth overflows. A flush empties the
    // UDP ring only in network mode.
    void udpRingOverflowAndFlush()
    {
        UdpSocket socket;
        socket.setLocalHost(QStringLiteral("127.0.0.5"));
        socket.setLocalPort(QString::number(KX_PORT));
        // Binds the socket the engine reads, at the address the box peer sends to.
        QVERIFY2(socket.setBound(true), qPrintable(socket.errorText()));
        LinkPeer box;
        QVERIFY(box.openUdp("127.0.0.6", KX_PORT));
        box.setUdpTarget("127.0.0.5", KX_PORT);
        ctx->io.udp = &socket;
        const uint8_t boxIp[4] = {127, 0, 0, 6};
        // The box's address is copied into box_ip in the same byte order as the socket bound
        // above.
        memcpy(ctx->box_ip, boxIp, 4);
        // Each delivery waits until the datagram is pending and then lets the engine copy it into
        // the UDP ring, one datagram per call.
        auto deliver = [&](int n) {
            for (int i = 0; i < n; ++i) {
                box.send(peerFrame(KX_OP_NOP, uint8_t(i), {}));
                QTRY_VERIFY(socket.hasPendingDatagram());
                udpfdDataAvailable(ctx.get());
            }
        };
        uint8_t d[KX_RXBUF_SIZE];
        deliver(1);
        QVERIFY(kxtest_take_datagram(ctx.get(), d));
        // With one slot freed by the take, nine more datagrams fit without a report.
        deliver(9);
        QCOMPARE(panel.log, QString());
        deliver(1);
        QCOMPARE(panel.log, QStringLiteral("PANIC, UDP BUFFER OVERFLOW 0!\r\n"));
        QVERIFY(!kxtest_take_datagram(ctx.get(), d));

        // Refills both rings so the flushes below have something to clear.
        deliver(2);
        arrive({1, 2, 3});
        // Outside network mode the flush clears the serial ring; the next check shows no byte
        // remains.
        kxtest_flush(ctx.get());
        uint8_t b;
        QVERIFY(!kxtest_take_byte(ctx.get(), &b));
        ctx->use_net = 1;
        kxtest_flush(ctx.get());
        QVERIFY(!kxtest_take_datagram(ctx.get(), d));
        int len = 0;
        deliver(1);
        QVERIFY(kxtest_take_datagram(ctx.get(), d, &len));
        // A NOP frame is 7 bytes, so the length comes from the datagram itself.
        QCOMPARE(len, 7);
    }

    void assembler_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("log");       // the memo, time stamps removed
        QTest::addColumn<QList<QByteArray>>("acks");
        const QByteArray nop = frameHex(KX_OP_NOP, 1);
        // Bytes before the 4b 58 start are echoed into the log as text, here "AB", and the frame
        // after them is still acknowledged.
        QTest::newRow("junk before a frame") << "41 42 " + nop << "AB" << QList<QByteArray>{ackHex(1, KX_NOP_ANSWER)};
        // The rejected 0x20 byte then appears in the log as a space before the NOP is found.
        QTest::newRow("length high byte 0x20") << QByteArray("4b 58 20") + " " + nop
            << "server: ignoring packet, >= 0x2000 bytes.\r\n " << QList<QByteArray>{ackHex(1, KX_NOP_ANSWER)};
        // Length 5: the opcode byte is also the checksum; sequence reads as 0.
        QTest::newRow("length 5 completes") << QByteArray("4b 58 00 05 16")
            << "server: wrong sequence.. (mine is 0, remote says 1)\r\n" << QList<QByteArray>{ackHex(0, 0)};
        // A length of 4 is dropped silently: no log line, no ack, and the assembler is left at
        // position 0.
        QTest::newRow("length 4 never completes") << QByteArray("4b 58 00 04 17") << "" << QList<QByteArray>{};
        // 0x0900 declares 2304 bytes, more than the 2049 supplied; the expected log holds the
        // rejection and then a single x left over as junk.
        QTest::newRow("oversized") << QByteArray("4b 58 09 00 ") + QByteArray(2045, 'x').toHex(' ')
            << "server: ignoring oversized packet\r\nx" << QList<QByteArray>{};
        // The same bytes as a valid NOP to sequence 1 except for the last byte, so only the
        // checksum fails; at this level that is silent.
        QTest::newRow("checksum error") << QByteArray("4b 58 00 07 04 01 12") << "" << QList<QByteArray>{};
    }
    void assembler()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, log);
        QFETCH(QList<QByteArray>, acks);
        // Level 2 writes the assembler's memo lines, which the rows compare.
        DebugLevel = 2;
        ctx->seq_in = 1;
        feed(bytesOf(input));
        QString memo = withoutStamps(panel.log);
        // Removes the per-frame receipt line so each row lists only the lines that are specific to
        // it.
        memo.remove(QRegularExpression(QStringLiteral("server: received packet with OpCode \\d+\r\n")));
        QCOMPARE(memo, log);
        QCOMPARE(sentFrames(), acks);
        // Every row, completed or dropped, must leave the assembler ready for a fresh frame.
        QCOMPARE(ctx->rx_pos, 0);
    }

    void damagedFrameLogsAtLevel3()
    {
        // Only from level 3 is a damaged frame dumped in upper-case hex with the reason.
        DebugLevel = 3;
        dispatch(bytesOf("4b 58 00 07 04 01 12"));
        QVERIFY(panel.log.endsWith(QStringLiteral("4B 58 00 07 04 01 12 \r\nchecksum error\r\n")));
        QVERIFY(sentFrames().isEmpty());
    }

    // A pause of more than 500 ms after the first byte drops the partial
    // frame; the 0x4B after the pause starts a new one.
    void staleFrameIsDropped()
    {
        const Bytes nop = peerFrame(KX_OP_NOP, 1, {});
        feed(Bytes(nop.begin(), nop.begin() + 3));
        // Backdates the start of the partial frame by 600 ms instead of waiting, putting it past
        // the 500 ms limit.
        ctx->rx_start -= 600;
        feed(nop);
        QCOMPARE(sentFrames(), QList<QByteArray>{ackHex(1, KX_NOP_ANSWER)});
    }

    void onePollHandlesOneFrame()
    {
        far->send(cat(peerFrame(KX_OP_NOP, 1, {}), peerFrame(KX_OP_NOP, 2, {})));
        // Two NOP frames of 7 bytes each, sent in one write.
        QTRY_VERIFY(serial->bytesAvailable() >= 14);
        kxtest_poll(ctx.get());
        // The sequence advances by one per poll, showing that the second frame is left for the
        // next poll.
        QCOMPARE(ctx->seq_in, uint8_t(2));
        kxtest_poll(ctx.get());
        QCOMPARE(ctx->seq_in, uint8_t(3));
        QCOMPARE(sentFrames(), (QList<QByteArray>{ackHex(1, KX_NOP_ANSWER), ackHex(2, KX_NOP_ANSWER)}));
    }

    void dispatch_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QList<QByteArray>>("acks");
        QTest::addColumn<QString>("line");
        // After the first frame the engine expects 2; the repeated 1 is acknowledged again with
        // the same answer and logged as out of sequence.
        QTest::newRow("in order, then repeated") << QList<QByteArray>{frameHex(4, 1), frameHex(4, 1)}
            << QList<QByteArray>{ackHex(1, KX_NOP_ANSWER), ackHex(1, KX_NOP_ANSWER)}
            << "server: wrong sequence.. (mine is 1, remote says 2)";
        QTest::newRow("unknown opcode") << QList<QByteArray>{frameHex(9, 1)} << QList<QByteArray>{ackHex(1, -1)}
            << "unknown packet, type 9";
        QTest::newRow("detach") << QList<QByteArray>{frameHex(2, 1)} << QList<QByteArray>{ackHex(1, 0)} << "";
        // An attach from the box is answered with -1 under the box's own sequence 7, and the
        // engine's outgoing sequence is reset.
        QTest::newRow("attach from the box") << QList<QByteArray>{frameHex(1, 7)} << QList<QByteArray>{ackHex(7, -1)} << "";
        // The answer is ctx->result, which the test sets to 42, so this handler leaves the result
        // as it was.
        QTest::newRow("download request keeps result") << QList<QByteArray>{frameHex(6, 1, cat(be32(0), be32(4)))}
            << QList<QByteArray>{ackHex(1, 42)} << "server: process kxtest_process_download";
        QTest::newRow("progress") << QList<QByteArray>{frameHex(14, 1, be32(1234))} << QList<QByteArray>{ackHex(1, 0)} << "";
        // An ack from the box is not acknowledged; its sequence and value go into seq_acked and
        // result.
        QTest::newRow("ack of another number") << QList<QByteArray>{frameHex(3, 9, be32(77))} << QList<QByteArray>{} << "";
    }
    void dispatch()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QList<QByteArray>, acks);
        QFETCH(QString, line);
        // Preset values, so the rows can show which handlers change result and seq_out.
        ctx->result = 42;
        ctx->seq_out = 3;
        for (const QByteArray &f : frames)
            dispatch(bytesOf(f));
        QCOMPARE(sentFrames(), acks);
        QCOMPARE(withoutStamps(panel.log), line.isEmpty() ? QString() : line + QStringLiteral("\r\n"));
        // Byte 4 is the opcode, after the two start bytes and the two length bytes.
        const uint8_t op = bytesOf(frames[0])[4];
        QCOMPARE(ctx->link_state, op == KX_OP_DETACH ? 0 : 1);
        if (op == KX_OP_PROGRESS)
            QCOMPARE(panel.progPos, 1234);
        if (op == KX_OP_ATTACH)
            QCOMPARE(ctx->seq_out, uint8_t(0));
        if (op == KX_OP_ACK) {
            QCOMPARE(ctx->seq_acked, uint8_t(9));
            QCOMPARE(ctx->result, 77);
        }
    }

    // The frame says where its data goes: only blocks inside dl_buffer and
    // inside their frame are stored; each is acknowledged with 0.
    void dataBlocks_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("countField");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("line");
        // A block at offset 20480 moves progress to 20480 and shows it in panel 2; one at 1024
        // leaves both at their start values.
        QTest::newRow("at 20480") << 20480 << 16 << true << 20480 << "";
        QTest::newRow("at 1024") << 1024 << 16 << true << 0 << "";
        // 30712 plus 16 bytes ends past 30720; the reported address is 0x1000 + 0x77F8 = 0x87F8.
        QTest::newRow("runs past the end") << 30720 - 8 << 16 << false << 0
            << "server: data block at 0x000087F8 (16 bytes) lies outside the download buffer";
        // 0x1000 - 16 = 0xFF0, below dl_base.
        QTest::newRow("before the start") << -16 << 16 << false << 0
            << "server: data block at 0x00000FF0 (16 bytes) lies outside the download buffer";
        // The count field says 100 but only 16 data bytes follow the two fields.
        QTest::newRow("claims more than its frame") << 0 << 100 << false << 0
            << "server: data block at 0x00001000 claims 100 bytes, frame holds 16";
        // A count of -1 is reported as a claim, not turned into a huge size.
        QTest::newRow("negative count") << 0 << -1 << false << 0
            << "server: data block at 0x00001000 claims -1 bytes, frame holds 16";
    }
    void dataBlocks()
    {
        QFETCH(int, offset);
        QFETCH(int, countField);
        QFETCH(bool, stored);
        QFETCH(int, progress);
        QFETCH(QString, line);
        ctx->dl_base = 0x1000;
        ctx->dl_size = 30720;
        ctx->dl_buffer.assign(30720, 0);
        const Bytes data(16, 0xA5);
        // Payload: the target address, the count field, then 16 bytes of 0xA5.
        dispatch(peerFrame(KX_OP_UPLOAD, 1, cat(cat(be32(0x1000 + offset), be32(countField)), data)));
        QCOMPARE(sentFrames(), QList<QByteArray>{ackHex(1, 0)});
        QCOMPARE(panel.progPos, progress);
        QCOMPARE(panel.panels[2], progress ? QStringLiteral(" Bytes=%1").arg(progress) : QString());
        // Counts 0xA5 bytes in the whole buffer, so a partial or misplaced copy also fails.
        const size_t written = size_t(std::count(ctx->dl_buffer.begin(), ctx->dl_buffer.end(), 0xA5));
        QCOMPARE(written, stored ? size_t(16) : size_t(0));
        if (stored)
            QCOMPARE(ctx->dl_buffer[size_t(offset)], uint8_t(0xA5));
        QCOMPARE(withoutStamps(panel.log).trimmed(), line);
    }

    // An empty block before any download buffer exists: acknowledged, nothing
    // copied (no copy through the empty buffer's null pointer).
    void emptyBlockBeforeAnyBuffer()
    {
        ctx->dl_base = 0x1000;
        ctx->dl_size = 0;
        ctx->dl_buffer.clear();
        dispatch(peerFrame(KX_OP_UPLOAD, 1, cat(be32(0x1000), be32(0))));
        QCOMPARE(sentFrames(), QList<QByteArray>{ackHex(1, 0)});
        QVERIFY(ctx->dl_buffer.empty());
    }

    // Fields beyond a short frame read as 0, never as what the buffer holds.
    void shortFrameReadsNoGarbage()
    {
        uint8_t buf[KX_RXBUF_SIZE];
        // 0xEE fills everything after the frame, so any read past its end would show it.
        memset(buf, 0xEE, sizeof buf);
        const Bytes progress = peerFrame(KX_OP_PROGRESS, 1, {0x12});
        std::copy(progress.begin(), progress.end(), buf);
        kxtest_rx_frame(ctx.get(), buf, KX_FRAME_MAX, 0);
        // The one payload byte 0x12 and the frame's last byte, its checksum, fill the top two
        // bytes of the value; the two bytes past the frame come in as 0, not 0xEE.
        QCOMPARE(panel.progPos, int(0x12000000u | uint32_t(progress.back()) << 16));
    }

    // A box request dispatched while another is handled: reported, handled,
    // and a repeat in that moment is acknowledged one number lower.
    void nestedDispatch_data()
    {
        QTest::addColumn<QByteArray>("nested");
        QTest::addColumn<QList<QByteArray>>("acks");
        QTest::addColumn<QString>("line");
        QTest::newRow("next request") << frameHex(4, 2)
            << QList<QByteArray>{ackHex(2, KX_NOP_ANSWER), ackHex(1, 0)}
            << "server: fatal error, already processing (should: 4)\r\n\r\n";
        // A repeat of the outer frame's sequence during handling is answered with sequence 0, one
        // below it.
        QTest::newRow("repeat") << frameHex(4, 1) << QList<QByteArray>{ackHex(0, 0), ackHex(1, 0)}
            << "server: wrong sequence.. (mine is 1, remote says 2)\r\n";
    }
    void nestedDispatch()
    {
        QFETCH(QByteArray, nested);
        QFETCH(QList<QByteArray>, acks);
        QFETCH(QString, line);
        // The progress handler repaints, so the nested frame is dispatched while the outer frame
        // is still being handled.
        panel.onRepaint = [&] { dispatch(bytesOf(nested)); };
        dispatch(peerFrame(KX_OP_PROGRESS, 1, be32(5)));
        QCOMPARE(sentFrames(), acks);
        QCOMPARE(withoutStamps(panel.log), line);
        // The busy mark is cleared again once the outer handling ends, in both rows.
        QCOMPARE(ctx->busy, 0);
    }

    void comPortErrorLines_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QString>("log");
        QTest::newRow("none") << 0u << "";
        QTest::newRow("framing and parity") << uint(SerialPort::Framing | SerialPort::Parity)
            << "COM: The hardware detected a framing error.\r\nCOM: The hardware detected a parity error.\r\n";
        // The lines follow a fixed order, not the order of the bits: overrun is reported before
        // parity.
        QTest::newRow("overrun before parity") << uint(SerialPort::Parity | SerialPort::Overrun)
            << "COM: A charachter buffer overrun has occured. The next charachter is lost.\r\n"
               "COM: The hardware detected a parity error.\r\n";
        QTest::newRow("rest in order") << uint(SerialPort::Break | SerialPort::IoError | SerialPort::ModeNotSupported
                                               | SerialPort::InputOverflow | SerialPort::OutputFull)
            << "COM: The hardware detected a break condition.\r\n"
               "COM: An I/O error occured during communication with the device.\r\n"
               "COM: The requested mode is not supported.\r\n"
               "COM: An input buffer overflow has occured.\r\n"
               "COM: The output buffer is full.\r\n";
    }
    void comPortErrorLines()
    {
        QFETCH(uint, bits);
        QFETCH(QString, log);
        ComPortError(ctx.get(), bits);
        QCOMPARE(panel.log, log);
    }

    void sendTrace()
    {
        // Level 4 traces every sent packet.
        DebugLevel = 4;
        uint8_t nop[KX_SMALL_FRAME];
        kxtest_build_nop(ctx.get(), nop, sizeof nop);
        // The NOP to sequence 1 is 7 bytes and its trace line carries a hex dump.
        kxtest_send_packet(ctx.get(), nop, -1);
        QVERIFY2(panel.log.endsWith(QStringLiteral("server: send packet (0) len: 7, seq 0x1 : 4B 58 00 07 04 01 11 \r\n")),
                 qPrintable(panel.log));
        panel.log.clear();
        std::vector<uint8_t> upload(1039), data(1024);
        // 1024 data bytes plus 15 bytes of frame fields give 1039.
        kxtest_build_upload(ctx.get(), upload.data(), int(upload.size()), 0, data.data(), 1024);
        kxtest_send_packet(ctx.get(), upload.data(), -1);
        // The line for the large upload ends without a hex dump, and its sequence has moved on to
        // 2.
        QVERIFY2(panel.log.endsWith(QStringLiteral("server: send packet (0) len: 1039, seq 0x2 : \r\n")), qPrintable(panel.log));
        // Both frames reach the far side whole: 7 + 1039 bytes.
        QCOMPARE(far->receive(100).size(), size_t(7 + 1039));
    }
};

QTEST_GUILESS_MAIN(TestLinkReceive)
#include "test_link_receive.moc"
