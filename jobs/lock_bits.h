#pragma once
// Lock bits of NOR flash: clear them all, then protect the boot blocks again
// (the blocks from the end of the OS area to the end of the flash).

#include "boot/box_info.h"

#include <cstdint>

struct kx_context;

enum class LockBitsResult : int32_t {
    Done = 0,     // all cleared (a failed clear only shows in the status line), boot blocks protected
    Failed = -1,  // a boot block could not be protected; the blocks after it were not tried
};

// Uses the caller's reply_timeout and does not flush the receive rings.
LockBitsResult doClearLockbits(kx_context *ctx, const BoxInfo &info);
