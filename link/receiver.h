#pragma once
// Received bytes to frames, frames to actions: the serial frame assembler,
// the frame check, the dispatcher with its sequence rules, and the handlers.

#include <cstdint>

struct kx_context;

// Feeds one serial byte: -1 a frame was completed and processed, 1 the byte
// is held in an unfinished frame, 0 it belongs to no frame.
int kxtest_rx_byte(kx_context *ctx, uint8_t byte);
// One complete frame; `size` is the capacity of its buffer, `marker` the
// transport it came on (0 serial, 1 UDP).
void kxtest_rx_frame(kx_context *ctx, uint8_t *frame, int size, int marker);
void kxtest_dispatch(kx_context *ctx, uint8_t *frame, int size, int marker);
void kxtest_touch(kx_context *ctx);
int32_t kxtest_process_nop(kx_context *ctx);
int32_t kxtest_process_upload(kx_context *ctx, const uint8_t *frame, int marker);
int32_t kxtest_process_progress(kx_context *ctx, const uint8_t *frame);
// The serial receive path once the protocol runs: ser_readin, then assemble.
void kxtest_serial_receive(kx_context *ctx, int count);
