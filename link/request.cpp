// The request engine: send, wait for the acknowledgement while the event loop
// runs, retransmit. The wait blocks in the event loop when nothing is pending,
// so a silent box costs no CPU.
#include "link/request.h"

#include "link/kxtest_log.h"
#include "link/panel.h"
#include "link/receiver.h"
#include "link/session.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <QThread>
#include <chrono>

namespace {
// A fast peer answers within a fraction of a millisecond: waiting on the
// socket alone that long saves the event loop's wake-up and timer per round
// trip, and leaves the CPU to the peer while it works.
constexpr auto kLatencyWait = std::chrono::microseconds(500);
constexpr int kIdleSleepMs = 1;   // the jobs' gentle network wait (yield_1ms)

bool serialRingEmpty(const kx_context *ctx)
{
    const int next = ctx->ser_tail + 1 > KX_SER_RING_SIZE - 1 ? 0 : ctx->ser_tail + 1;
    return next == ctx->ser_head;
}

bool udpRingEmpty(const kx_context *ctx)
{
    const int next = ctx->udp_tail + 1 > KX_UDP_SLOTS - 1 ? 0 : ctx->udp_tail + 1;
    return next == ctx->udp_head;
}

bool udpRingFull(const kx_context *ctx) { return ctx->udp_head == ctx->udp_tail; }

qint64 serialWaiting(const kx_context *ctx) { return ctx->io.serial ? ctx->io.serial->bytesAvailable() : 0; }

bool datagramWaiting(const kx_context *ctx) { return ctx->io.udp && ctx->io.udp->hasPendingDatagram(); }

// Nothing to take and nothing unread at the port; the socket is left to the
// wait, which returns at once when a datagram is waiting there.
bool quiet(const kx_context *ctx)
{
    if (!serialRingEmpty(ctx) || serialWaiting(ctx) > 0)
        return false;
    return !ctx->use_net || udpRingEmpty(ctx);
}

// Nothing to take and nothing unread at the port or the socket.
bool idle(const kx_context *ctx) { return quiet(ctx) && !(ctx->use_net && datagramWaiting(ctx)); }

void waitIdle(kx_context *ctx, int64_t deadline)
{
    if (ctx->use_net) {
        if (ctx->yield_1ms) {
            if (datagramWaiting(ctx))
                return;
            QThread::msleep(kIdleSleepMs);
        } else if (ctx->io.udp && ctx->io.udp->waitForDatagram(kLatencyWait))
            return;
        if (!idle(ctx))
            return;
    }
    const int64_t ms = deadline - kxtest_now_ms();
    if (ms > 0 && ctx->io.panel)
        ctx->io.panel->waitForEvent(int(ms));
}

// Reads a datagram waiting at the socket straight into the ring: one per
// pass, as one per pass is taken; more wait for the next pass or the pump.
void readWaitingDatagram(kx_context *ctx)
{
    if (!udpRingFull(ctx) && datagramWaiting(ctx))
        udpfdDataAvailable(ctx);
}
}

int32_t kxtest_request(kx_context *ctx, uint8_t *frame, int size, int transport)
{
    int32_t answer = -1;
    return kxtest_request_answered(ctx, frame, size, transport, &answer) ? answer : -1;
}

bool kxtest_request_answered(kx_context *ctx, uint8_t *frame, int size, int transport, int32_t *answer)
{
    *answer = -1;
    // A refused build leaves length 0; a frame longer than its buffer was
    // never built there. Neither goes on the wire.
    ctx->io.sendError.clear();
    const int length = kxtest_length(frame);
    if (length < KX_FRAME_MIN || length > size) {
        kxtest_log(ctx->io.panel, 1,
                   QString::asprintf("server: not sending a frame of length %d from a buffer of %d", length, size), true);
        return false;
    }
    // A box back at its boot code would take the frame for boot input.
    if (ctx->io.boxRestarted) {
        kxtest_log(ctx->io.panel, 1, QStringLiteral("server: not sending, the box restarted"), true);
        return false;
    }
    const uint32_t connection = ctx->io.connection;
    // What the wait for this request allows, so a trace shows each step's time-out.
    if (DebugLevel >= 4)
        kxtest_log(ctx->io.panel, 4,
                   QString::asprintf("server: request opcode %d seq 0x%X (time-out %d s, yield %d ms)", frame[4],
                                     frame[5], ctx->reply_timeout, ctx->yield_1ms ? kIdleSleepMs : 0),
                   true);
    ctx->retries = 0;
    for (;;) {
        if (ctx->retries > 0)
            kxtest_log(ctx->io.panel, 1, QString::asprintf("server: retry  %d", ctx->retries), true);
        if (++ctx->retries >= KX_MAX_TRANSMISSIONS + 1)
            break;
        if (!kxtest_send_packet(ctx, frame, transport))
            return false;   // the transport refused it; io.sendError says why
        const int answered = kxtest_wait_ack(ctx);
        // A Disconnect (or Disconnect and Connect) while waiting ended this
        // request: its "answer" is the reset counters, and retransmitting
        // would send into the next connection.
        if (kxtest_stopped(ctx, connection))
            return false;
        // The box restarted while this request waited: no answer can come.
        if (ctx->io.boxRestarted)
            return false;
        if (answered == -1)
            break;
    }
    if (ctx->retries == KX_MAX_TRANSMISSIONS + 1) {
        kxtest_log(ctx->io.panel, 1, QStringLiteral("timeout resending packets.."), true);
        return false;
    }
    *answer = ctx->result;
    return true;
}

int kxtest_wait_ack(kx_context *ctx)
{
    if (ctx->link_state == KX_LINK_STOPPED) {
        ctx->result = -1;
        return -1;
    }
    kxtest_touch(ctx);
    while (ctx->seq_out != ctx->seq_acked) {
        kxtest_poll(ctx);
        if (ctx->io.boxRestarted)
            break;
        // Every received frame moves last_activity on: the time-out bounds the
        // box's silence, not the length of the operation.
        const int64_t deadline = ctx->last_activity + int64_t(ctx->reply_timeout) * 1000;
        if (kxtest_now_ms() >= deadline)
            break;
        if (ctx->seq_out != ctx->seq_acked && quiet(ctx))
            waitIdle(ctx, deadline);
    }
    return ctx->seq_out == ctx->seq_acked ? -1 : 0;
}

void kxtest_poll(kx_context *ctx)
{
    // What already waits is taken before the pump, so that the pump does not
    // deliver it once more through the socket's receive event.
    if (ctx->use_net)
        readWaitingDatagram(ctx);
    if (ctx->io.panel)
        ctx->io.panel->doEvents();
    // Qt emits no new readyRead while one is being handled, and the waits nested
    // in a receive handler still need the bytes: deliver them here.
    if (const qint64 waiting = serialWaiting(ctx); waiting > 0)
        ser_readin(ctx, int(qMin<qint64>(waiting, KX_SER_RING_SIZE - 1)));
    uint8_t byte;
    while (ctx->ser_pending) {
        if (!kxtest_take_byte(ctx, &byte))
            break;
        if (kxtest_rx_byte(ctx, byte) == -1)
            return;
    }
    if (!ctx->use_net)
        return;
    uint8_t datagram[KX_RXBUF_SIZE];
    if (kxtest_take_datagram(ctx, datagram))
        kxtest_rx_frame(ctx, datagram, KX_FRAME_MAX, 1);
}
