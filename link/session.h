#pragma once
// The link session record, its receive rings, and the two transports: putting
// one frame on the wire and the transport events.

#include "link/frame.h"
#include "link/step_meter.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class Panel;
class SerialPort;
class UdpSocket;

enum : int {
    KX_UDP_SLOTS = 10,          // UDP ring: 9 unread datagrams at most
    KX_SER_RING_SIZE = 20481,   // serial ring: 20480 unread bytes at most
    KX_PORT = 19288,            // UDP port of both sides
};

// The values of kx_context::link_state.
enum : int32_t {
    KX_LINK_STOPPED = -1,     // Disconnect: nothing more is sent, every wait ends
    KX_LINK_DETACHED = 0,     // the loader runs, no attach (or a detach) since
    KX_LINK_ATTACHED = 1,     // attached: requests go out
};

// The values of kx_context::transport, and the transport argument of
// kxtest_send_packet and kxtest_request.
enum : int32_t {
    KX_TRANSPORT_SESSION = -1,   // argument only: the one kx_context::transport names
    KX_TRANSPORT_SERIAL = 0,
    KX_TRANSPORT_UDP = 1,        // the record: anything but 0 is UDP
};

// How the last attach ended, for the front ends to act on (never a status text).
enum class AttachOutcome {
    Pending,     // no attach has ended since Connect
    Ready,       // attached and the Ping answered
    PingFailed,  // attached, but the Ping got no answer
    NoAnswer,    // the box did not answer the attach request
    Stopped,     // Disconnect came during the attach
    BindFailed,  // network mode: the UDP socket could not be bound
};

// What the engine is wired to: not part of the protocol state, so zeroing the
// record (Connect) keeps it.
struct kx_io {
    Panel *panel = nullptr;
    SerialPort *serial = nullptr;
    UdpSocket *udp = nullptr;
    // The recognised model name ("KX210", ...), for the operator.
    QString modelName;
    AttachOutcome attachOutcome = AttachOutcome::Pending;
    // The model's loader answers UDP only after a few ICMP echoes have reached
    // it: the attach probes the box before its Ping (boot sets it per model).
    bool probeBeforePing = false;
    // Counted up by every Connect (kxtest_zero): code that waited can tell
    // that the connection it worked for has ended and another one begun.
    uint32_t connection = 0;
    // Why the last frame could not be sent; empty when it went out.
    QString sendError;
    // Datagrams of this connection that did not come from the box's address
    // and port 19288, and were dropped unread.
    uint32_t foreignDatagrams = 0;
    // A job (flash, erase, backup ...) is running, from before its first
    // dialog: a port lost meanwhile closes the connection, and the job, whose
    // request fails, reports the loss with the step it was in.
    bool jobRunning = false;
    // Inside a job's write phase: from its first request that clears lock
    // bits, erases or writes flash to its last one. Stopping the program or
    // closing the window now would leave the box unusable.
    bool writePhase = false;
    // Some request of this connection cleared lock bits, erased or wrote flash.
    bool flashWritten = false;
    // How many requests of this connection cleared lock bits, erased or wrote
    // flash: a job tells from it whether it has written any itself.
    uint32_t writeRequests = 0;
    // Sees every byte the serial line gives the link, before the frame
    // assembler does: boot watches it for the box's boot banner. May be empty.
    std::function<void(const uint8_t *bytes, int count)> serialWatch;
    // The box printed its boot banner again while its flash-loader ran: it
    // restarted and the loader is gone. Every wait ends at once and no request
    // is sent any more until the loader runs again.
    bool boxRestarted = false;
    // Rate and time left of the long step under way (none between steps).
    StepMeter meter;
    // The box's hardware address from the discover frame that started the
    // attach ("02-4B-7D-12-34-56"); empty until one did. The record's hwaddr
    // names the PC's side from the attach on.
    QString boxHwAddr;
};

// The link session record. Field order and starting values as kxtest_init sets them.
struct kx_context {
    uint8_t box_ip[4];
    uint8_t server_ip[4];
    int32_t transport;          // KX_TRANSPORT_SERIAL, or UDP (anything else)
    int32_t baud;
    int32_t rx_pos;
    uint8_t rx_buf[KX_RXBUF_SIZE];
    int64_t rx_start;           // ms, steady clock
    uint8_t use_net;
    uint8_t hwaddr[6];
    uint8_t seq_out;
    uint8_t seq_in;
    uint8_t seq_acked;
    int32_t link_state;         // KX_LINK_STOPPED, KX_LINK_DETACHED or KX_LINK_ATTACHED
    int32_t result;
    int32_t dl_base;
    std::vector<uint8_t> dl_buffer;
    int32_t dl_size;
    int64_t last_activity;      // ms, steady clock
    int32_t retries;
    int32_t reply_timeout;      // whole seconds
    int32_t busy;
    int32_t auto_attach;
    int32_t net_ready;
    uint8_t yield_1ms;
    uint8_t udp_slot[KX_UDP_SLOTS][KX_RXBUF_SIZE];
    int32_t udp_len[KX_UDP_SLOTS];
    int32_t udp_head;
    int32_t udp_tail;
    uint8_t udp_pending;
    uint8_t ser_ring[KX_SER_RING_SIZE];
    int32_t ser_head;
    int32_t ser_tail;
    uint8_t ser_pending;

    kx_io io;
};

int64_t kxtest_now_ms();   // steady clock, milliseconds

// Connect: every protocol field to zero and a new connection number; the
// wiring in `io` is kept, the attach outcome is pending again and no flash
// has been written on the new connection.
void kxtest_zero(kx_context *ctx);
void kxtest_init(kx_context *ctx);
// Disconnect: the starting values, then the link stopped (link_state -1):
// nothing more is sent and every wait ends at once.
void kxtest_stop(kx_context *ctx);
// True when the link was stopped or the connection `connection` has ended
// since (a Disconnect, or a Connect, while the caller waited).
bool kxtest_stopped(const kx_context *ctx, uint32_t connection);
bool kxtest_take_byte(kx_context *ctx, uint8_t *out);
bool kxtest_take_datagram(kx_context *ctx, uint8_t *out, int *len = nullptr);
void kxtest_flush(kx_context *ctx);
// Serial received-bytes: moves `count` bytes from the port into the serial ring.
void ser_readin(kx_context *ctx, int count);
// UDP data-available: one datagram from the socket into the UDP ring; only
// whole frames from the box's address (box_ip) and port (KX_PORT) are taken,
// the others counted in io.foreignDatagrams.
void udpfdDataAvailable(kx_context *ctx);
void udpfdError(kx_context *ctx);
void udpfdSendFailed(kx_context *ctx);
void ComPortError(kx_context *ctx, unsigned errors);
// transport: 0 serial, 1 UDP (to box_ip, port 19288), -1 the one named by
// ctx->transport. False when the UDP socket refused the datagram; the reason
// is in ctx->io.sendError.
bool kxtest_send_packet(kx_context *ctx, const uint8_t *frame, int transport);
