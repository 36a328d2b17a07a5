#pragma once
// The request engine: send a built request, wait for its acknowledgement
// while the event loop runs, retransmit.

#include <cstdint>

struct kx_context;

enum : int {
    KX_MAX_TRANSMISSIONS = 7,   // one request is sent at most this often
};

// Sends the frame and returns the box's answer; -1 after 7 unanswered
// transmissions, on a stopped link (also one stopped while waiting), for a
// frame that does not fit `size`, and when the transport refused it
// (ctx->io.sendError says why).
int32_t kxtest_request(kx_context *ctx, uint8_t *frame, int size, int transport);
// The same, telling whether the box answered at all: true with its answer in
// *answer (which may be -1, the box's own failure, or a value whose bits are
// all ones); false for every case in which kxtest_request returns -1 without
// an answer.
bool kxtest_request_answered(kx_context *ctx, uint8_t *frame, int size, int transport, int32_t *answer);
// -1 when the request was answered (or the link is stopped), 0 on time-out.
int kxtest_wait_ack(kx_context *ctx);
// One pass of event pumping and reception.
void kxtest_poll(kx_context *ctx);
