#pragma once
// The command set: opcodes, the answer of a live box, and the builders that
// write each request into the caller's buffer. A builder returns the frame's
// length, or 0 (and logs why) when the frame does not fit into `size` bytes;
// it never writes past them.

#include "link/frame.h"

#include <cstdint>

struct kx_context;

enum : uint8_t {
    KX_OP_DISCOVER = 0, KX_OP_ATTACH = 1, KX_OP_DETACH = 2, KX_OP_ACK = 3,
    KX_OP_NOP = 4, KX_OP_UPLOAD = 5, KX_OP_DOWNLOAD = 6, KX_OP_CALCCRC32 = 7,
    KX_OP_FLASHERASE = 8, KX_OP_FLASHCOPY = 9, KX_OP_FLASHLOCK = 10,
    KX_OP_PROGRESS = 14,
};

// The answer of a box to the server's NOP, and the server's to the box's.
constexpr int32_t KX_NOP_ANSWER = 31337;

int kxtest_build_attach(kx_context *ctx, uint8_t *frame, int size);
int kxtest_build_ack(kx_context *ctx, uint8_t *frame, int size, uint8_t seq, int32_t value);
int kxtest_build_nop(kx_context *ctx, uint8_t *frame, int size);
int kxtest_build_upload(kx_context *ctx, uint8_t *frame, int size, int32_t address,
                        const uint8_t *data, int32_t count);
int kxtest_build_download(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length);
int kxtest_build_calccrc32(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length);
int kxtest_build_flasherase(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length);
int kxtest_build_flashcopy(kx_context *ctx, uint8_t *frame, int size, int32_t flash_address,
                           int32_t ram_address, int32_t length);
int kxtest_build_flashlock(kx_context *ctx, uint8_t *frame, int size, uint8_t mode,
                           int32_t address, int32_t count);
