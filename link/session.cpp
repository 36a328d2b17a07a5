// The link session record, its receive rings, putting a frame on the wire and
// the transport events.
#include "link/session.h"

#include "link/kxtest_log.h"
#include "link/panel.h"
#include "platform/ip_address.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <chrono>
#include <cstring>

namespace {
constexpr int kDefaultBaud = 115200;       // what the loader starts with
constexpr int kDefaultReplyTimeoutS = 1;   // jobs raise it for long box operations

// Indices run 0 to KX_SER_RING_SIZE-1 and then wrap, so with 20481 slots index 20480 steps to 0.
int nextSerialIndex(int i) { return i + 1 > KX_SER_RING_SIZE - 1 ? 0 : i + 1; }
// Same wrap for the ten UDP slots: slot 9 steps to 0.
int nextUdpSlot(int i) { return i + 1 > KX_UDP_SLOTS - 1 ? 0 : i + 1; }

Panel *panelOf(kx_context *ctx) { return ctx->io.panel; }
}

int64_t kxtest_now_ms()
{
    using namespace std::chrono;
    // Steady clock, so only differences between two readings mean anything; a change of the wall
    // clock never moves it.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void kxtest_zero(kx_context *ctx)
{
    // The wiring is moved aside so that value-initialising the record does not drop the panel,
    // ports, callbacks or meter. Its per-connection fields are then reset one by one, because the
    // moved object keeps their old values.
    kx_io io = std::move(ctx->io);
    *ctx = kx_context{};
    ctx->io = std::move(io);
    // A waiting request compares this number through kxtest_stopped; after a Connect it no longer
    // matches, so the request ends instead of retransmitting into the new connection.
    ++ctx->io.connection;
    ctx->io.attachOutcome = AttachOutcome::Pending;
    ctx->io.foreignDatagrams = 0;
    ctx->io.flashWritten = false;
    ctx->io.writeRequests = 0;
    ctx->io.boxRestarted = false;
    ctx->io.boxHwAddr.clear();
}

void kxtest_init(kx_context *ctx)
{
    // Only protocol fields are set here; io, dl_buffer, dl_size, hwaddr and server_ip keep
    // whatever they held.
    std::memset(ctx->box_ip, 0, sizeof ctx->box_ip);
    ctx->transport = KX_TRANSPORT_SERIAL;
    ctx->baud = kDefaultBaud;
    ctx->rx_pos = 0;
    std::memset(ctx->rx_buf, 0, sizeof ctx->rx_buf);
    ctx->use_net = 0;
    ctx->seq_out = 0;
    ctx->seq_in = 0;
    ctx->seq_acked = 0;
    ctx->link_state = KX_LINK_DETACHED;
    ctx->result = 0;
    ctx->reply_timeout = kDefaultReplyTimeoutS;
    ctx->busy = 0;
    ctx->auto_attach = 1;
    ctx->net_ready = 0;
    ctx->yield_1ms = 0;
    std::memset(ctx->udp_slot, 0, sizeof ctx->udp_slot);
    std::memset(ctx->udp_len, 0, sizeof ctx->udp_len);
    ctx->udp_head = 0;
    // Ring rule shared by both rings: head is the next slot to write, tail the last slot taken,
    // and the ring is empty when the slot after tail equals head. With head 0 and tail -1, the
    // slot after tail is 0, which is head, so the ring starts empty.
    ctx->udp_tail = -1;
    ctx->udp_pending = 0;
    ctx->ser_head = 0;
    ctx->ser_tail = -1;
    ctx->ser_pending = 0;
}

void kxtest_stop(kx_context *ctx)
{
    kxtest_init(ctx);
    // kxtest_init sets link_state to DETACHED, so STOPPED must be set after it. kxtest_send_packet
    // and kxtest_wait_ack test for this value.
    ctx->link_state = KX_LINK_STOPPED;
}

bool kxtest_stopped(const kx_context *ctx, uint32_t connection)
{
    return ctx->link_state == KX_LINK_STOPPED || ctx->io.connection != connection;
}

bool kxtest_take_byte(kx_context *ctx, uint8_t *out)
{
    const int i = nextSerialIndex(ctx->ser_tail);
    // An empty ring also clears ser_pending, which ends the draining loop in kxtest_poll.
    if (i == ctx->ser_head) {
        ctx->ser_pending = 0;
        return false;
    }
    *out = ctx->ser_ring[i];
    ctx->ser_tail = i;
    return true;
}

bool kxtest_take_datagram(kx_context *ctx, uint8_t *out, int *len)
{
    const int i = nextUdpSlot(ctx->udp_tail);
    if (i == ctx->udp_head) {
        ctx->udp_pending = 0;
        return false;
    }
    // The caller's buffer must hold the stored byte count, which is at most KX_FRAME_MAX. The
    // datagram's full size is copied, not only its length field.
    std::memcpy(out, ctx->udp_slot[i], size_t(ctx->udp_len[i]));
    if (len)
        *len = ctx->udp_len[i];
    ctx->udp_tail = i;
    return true;
}

void kxtest_flush(kx_context *ctx)
{
    // Only what is already in the rings is discarded. Bytes still unread at the port or socket
    // stay there.
    if (ctx->use_net) {
        uint8_t datagram[KX_RXBUF_SIZE];
        while (kxtest_take_datagram(ctx, datagram)) {
        }
    }
    uint8_t byte;
    while (kxtest_take_byte(ctx, &byte)) {
    }
}

void ser_readin(kx_context *ctx, int count)
{
    SerialPort *port = ctx->io.serial;
    if (!port)
        return;
    // The staging buffer caps each read, so a larger count is read in several passes. The loop
    // also stops early when the port gives nothing.
    uint8_t staging[KX_SER_RING_SIZE];
    int head = ctx->ser_head;
    while (count > 0) {
        const int n = port->read(staging, count < int(sizeof staging) ? count : int(sizeof staging));
        if (n <= 0)
            break;
        // The watcher sees each chunk before it enters the ring, even bytes that later overflow
        // it.
        if (ctx->io.serialWatch)
            ctx->io.serialWatch(staging, n);
        for (int k = 0; k < n; ++k) {
            // Overflow is reported, not prevented: the byte overwrites the one
            // taken last and the ring then reads as empty.
            if (head == ctx->ser_tail)
                kxtest_log(panelOf(ctx), 1, QString::asprintf("PANIC, SER BUFFER OVERFLOW %d!", head), true);
            ctx->ser_ring[head] = staging[k];
            head = nextSerialIndex(head);
        }
        count -= n;
    }
    // The head is published once, after the whole batch; ser_pending is set even when no byte
    // arrived.
    ctx->ser_head = head;
    ctx->ser_pending = 1;
}

void udpfdDataAvailable(kx_context *ctx)
{
    UdpSocket *socket = ctx->io.udp;
    if (!socket)
        return;
    // The datagram is read straight into the head slot. The slot becomes readable only when head
    // advances below, so a rejected datagram is simply overwritten by the next one.
    uint8_t *slot = ctx->udp_slot[ctx->udp_head];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    const int n = socket->readDatagram(slot, KX_FRAME_MAX, &from, &fromPort);
    if (n < 0)
        return;
    // Datagrams are untrusted: only the box may feed the ring, and only with a
    // frame that fits in what arrived. The box is the address and port the
    // datagrams are sent to: any local program can send from the box's
    // address on a port of its own, and its answers must not pass for the box's.
    if (from != ipv4Number(ctx->box_ip) || fromPort != KX_PORT) {
        ++ctx->io.foreignDatagrams;
        // The sender address is a number with the first octet in its high byte; this splits it
        // back into dotted order.
        const uint8_t octets[4] = {uint8_t(from >> 24), uint8_t(from >> 16), uint8_t(from >> 8), uint8_t(from)};
        // A wrong address is always logged. A right address on a wrong port is logged only at
        // debug level 2, with the running count.
        if (from != ipv4Number(ctx->box_ip))
            kxtest_log(panelOf(ctx), 1,
                       QStringLiteral("server: ignoring datagram from %1, not from the box").arg(dottedQuadText(octets)), true);
        else if (DebugLevel >= 2)
            kxtest_log(panelOf(ctx), 2,
                       QStringLiteral("server: ignoring datagram from %1:%2, not from the box's port %3 (%4 so far)")
                           .arg(dottedQuadText(octets)).arg(fromPort).arg(int(KX_PORT)).arg(ctx->io.foreignDatagrams),
                       true);
        return;
    }
    // With fewer than 4 bytes the length field is not read, and -1 fails the check. Bytes past the
    // length field's value are accepted, and udp_len keeps the full datagram size n.
    const int length = n >= 4 ? kxtest_length(slot) : -1;
    if (length < 5 || length > n) {
        kxtest_log(panelOf(ctx), 1,
                   QString::asprintf("server: ignoring datagram of %d bytes with length field %d", n, length), true);
        return;
    }
    // As with the serial ring, overflow is only reported: the slot taken last is reused, and once
    // head advances onto the slot after tail, the ring reads as empty.
    if (ctx->udp_head == ctx->udp_tail)
        kxtest_log(panelOf(ctx), 1, QString::asprintf("PANIC, UDP BUFFER OVERFLOW %d!", ctx->udp_head), true);
    ctx->udp_len[ctx->udp_head] = n;
    ctx->udp_head = nextUdpSlot(ctx->udp_head);
    ctx->udp_pending = 1;
}

void udpfdError(kx_context *ctx) { kxtest_log(panelOf(ctx), 1, QStringLiteral("udpfdError"), true); }

void udpfdSendFailed(kx_context *ctx) { kxtest_log(panelOf(ctx), 1, QStringLiteral("udpfdSendFailed"), true); }

void ComPortError(kx_context *ctx, unsigned errors)
{
    static const struct { unsigned bit; const char *line; } kLines[] = {
        {SerialPort::Framing, "COM: The hardware detected a framing error."},
        {SerialPort::Overrun, "COM: A charachter buffer overrun has occured. The next charachter is lost."},
        {SerialPort::Parity, "COM: The hardware detected a parity error."},
        {SerialPort::Break, "COM: The hardware detected a break condition."},
        {SerialPort::IoError, "COM: An I/O error occured during communication with the device."},
        {SerialPort::ModeNotSupported, "COM: The requested mode is not supported."},
        {SerialPort::InputOverflow, "COM: An input buffer overflow has occured."},
        {SerialPort::OutputFull, "COM: The output buffer is full."},
    };
    // Each set bit logs its own line, in table order, so one call can log several lines.
    for (const auto &l : kLines)
        if (errors & l.bit)
            kxtest_log(panelOf(ctx), 1, QString::fromLatin1(l.line), true);
}

bool kxtest_send_packet(kx_context *ctx, const uint8_t *frame, int transport)
{
    ctx->io.sendError.clear();
    // On a stopped link nothing is sent, yet the result is success. kxtest_wait_ack then ends the
    // request at once because the link is stopped.
    if (ctx->link_state == KX_LINK_STOPPED)
        return true;
    const int length = kxtest_length(frame);
    if (transport == KX_TRANSPORT_SESSION)
        transport = ctx->transport;
    Panel *panel = panelOf(ctx);
    if (DebugLevel >= 4) {
        constexpr int kDumpBelow = 30;   // small frames are dumped byte by byte
        kxtest_log(panel, 4, QString::asprintf("server: send packet (%d) len: %d, seq 0x%X : ", transport, length, frame[5]), false);
        if (length < kDumpBelow)
            for (int i = 0; i < length; ++i)
                kxtest_log(panel, 4, QString::asprintf("%02X ", frame[i]), false);
        kxtest_log(panel, 4, QString(), true);
    }
    // Any transport other than 0 goes by UDP, the same rule the record's transport field follows.
    if (transport != KX_TRANSPORT_SERIAL) {
        // The one parsed box address: the sender filter accepts the same one.
        if (ctx->io.udp && !ctx->io.udp->sendTo(ipv4Number(ctx->box_ip), KX_PORT, frame, length)) {
            // The socket's events name the failure only; the reason goes to the log too.
            ctx->io.sendError = ctx->io.udp->errorText();
            kxtest_log(panel, 1, QStringLiteral("server: ") + ctx->io.sendError, true);
            return false;
        }
        return true;
    }
    if (!ctx->io.serial)
        return true;
    const int written = ctx->io.serial->write(frame, length);
    if (written < 0) {
        // The port refused the write (closed, failed, gone): the request ends
        // at once and io.sendError says why.
        ctx->io.sendError = ctx->io.serial->writeError();
        return false;
    }
    // A short write is only logged and the frame still counts as sent; a negative count is the
    // only failure.
    if (written != length)
        kxtest_log(panel, 1, QStringLiteral("COM - not all bytes written!"), true);
    return true;
}
