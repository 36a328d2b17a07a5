#pragma once
// The second-stage restore (KX4020): after the operator confirms, the flash
// job writes the built-in second-stage boot loader.

#include "boot/box_info.h"
#include "jobs/flash_result.h"

struct kx_context;

// FlashResult::Cancelled when the operator answers No (nothing sent, the
// commands untouched); otherwise the flash job's result.
FlashResult doRestoreSecondStage(kx_context *ctx, const BoxInfo &info);
