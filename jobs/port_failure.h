#pragma once
// Whether the link under a job has gone, and the job's report when it has.
// A serial port that went away during a job closes the connection (boot's
// BoxConnection ends the job's waits); a port or socket that refuses a frame
// fails the request that sent it. Either way the job ends with its link-lost
// failure: text 75 with the step it was in, and the front end closes the
// connection and offers Connect. Nothing of it ends the program.

#include "link/kxtest.h"

#include <QString>

// The port or socket refused the last frame (the link is gone), rather than
// the box answering badly or not at all.
inline bool portFailed(const kx_context *ctx) { return !ctx->io.sendError.isEmpty(); }

// The link is gone: the serial port went away, or the last frame was refused.
bool linkLost(const kx_context *ctx);

// Text 75 with `step` (the operator text of the step the job was in; empty
// before its first request) and why the last frame was refused, if it was:
// in the status line, the log and an error box; the bar back to 0. Returns
// the text.
QString reportLinkLost(kx_context *ctx, const QString &step);
