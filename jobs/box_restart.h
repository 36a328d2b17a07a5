#pragma once
// The report of a box that restarted under a job: its boot banner came again,
// so the flash-loader is gone and the job's last request got no answer. What
// the operator is told depends on whether the job had already written to the
// flash: untouched, or partly written and to be flashed again.

#include "boot/box_info.h"

#include <QString>

struct kx_context;

// `step` with text 129 in the status line and the log; in an error box after
// it what the flash holds now and what to do. The bar back to 0. Returns the
// error box's text, the job's operator text.
QString reportBoxRestarted(kx_context *ctx, const BoxInfo &info, const QString &step, bool flashWritten);
