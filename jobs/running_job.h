#pragma once
// What the session shows while a job runs, set and cleared in one place for
// every job: kx_io::jobRunning for the whole job; kx_io::writePhase from the
// job's first request that clears lock bits, erases or writes flash to its
// last one; kx_io::flashWritten once such a request has gone out on this
// connection. The front ends read them: a stop request or a closed window
// waits while the write phase lasts.

#include "link/session.h"

// Before each request that clears lock bits, erases or writes flash.
inline void enterWritePhase(kx_context *ctx)
{
    ctx->io.writePhase = true;
    ctx->io.flashWritten = true;
}

// After the job's last such request, and at the job's end however it ends.
inline void leaveWritePhase(kx_context *ctx) { ctx->io.writePhase = false; }

// jobRunning from construction to end() (or destruction); the write phase is
// over by then, whichever path the job took.
class RunningJob {
public:
    explicit RunningJob(kx_context *ctx) : m_ctx(ctx) { m_ctx->io.jobRunning = true; }
    ~RunningJob() { end(); }
    RunningJob(const RunningJob &) = delete;
    RunningJob &operator=(const RunningJob &) = delete;

    void end()
    {
        leaveWritePhase(m_ctx);
        m_ctx->io.jobRunning = false;
    }

private:
    kx_context *m_ctx;
};
