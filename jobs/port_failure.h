#pragma once
// Whether a job's last request failed because the serial port or the UDP
// socket refused the frame (the link is gone), rather than because the box
// answered badly or not at all. Such a job ends on its abort path: text 62,
// and the program ends.

#include "link/kxtest.h"

inline bool portFailed(const kx_context *ctx) { return !ctx->io.sendError.isEmpty(); }
