#pragma once
// The second-stage restore (KX4020): after the operator confirms, the flash
// job writes the built-in second-stage boot loader.

#include "boot/box_info.h"
#include "jobs/flash_result.h"
#include "jobs/job_result.h"

#include <QString>

struct kx_context;

// The question the restore asks first; "\r\n" ends its lines.
QString secondStageQuestionText();

// FlashResult::Cancelled when the operator answers No (nothing sent);
// otherwise the flash job's result.
JobResult<FlashResult> doRestoreSecondStage(kx_context *ctx, const BoxInfo &info);
