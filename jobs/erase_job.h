#pragma once
// The whole-flash erase (NOR models): after the operator confirms, the lock
// bits are cleared, the boot blocks protected again, and the whole OS area
// erased. The outcome shows in the status line and the log only.

#include "boot/box_info.h"
#include "jobs/job_result.h"

#include <QString>
#include <cstdint>

struct kx_context;

enum class EraseResult : int32_t {
    Done = 0,
    Aborted = 1,          // an unexpected error (a component failed): "Aborted by User, Exiting"; the program ends
    NotConfirmed = 2,     // the operator answered No; nothing sent
    LockBitsFailed = -5,  // nothing erased
    EraseFailed = -6,     // the OS area may be partly erased
    LinkLost = -7,        // the port went away or refused a frame: text 75; the connection is closed
    BoxRestarted = -8,    // the box restarted (its boot banner came again): text 129 with what it leaves in the flash
};

// Every failure is a request's: the link may have caused it.
constexpr bool linkCanCause(EraseResult r)
{
    return int32_t(r) < 0 && r != EraseResult::LinkLost && r != EraseResult::BoxRestarted;
}

// The question the erase asks first.
QString eraseQuestionText();

JobResult<EraseResult> doEraseFlash(kx_context *ctx, const BoxInfo &info);
