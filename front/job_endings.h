#pragma once
// What each job result means to the two front ends, in one table: the
// command line's exit status, and what the window does once the job has
// returned. Both front ends read it; neither decides by a job's texts.

#include "jobs/backup_job.h"
#include "jobs/erase_job.h"
#include "jobs/flash_result.h"
#include "jobs/verify_job.h"

// What the window does once a job has returned.
enum class AfterJob {
    Stay,              // the job has said how it ended; the connection stays
    CloseConnection,   // the link is gone: the connection is closed, Connect offered
    EndProgram,        // the job took its abort path ("Aborted by User, Exiting")
};

struct JobEnding {
    int exitStatus;    // CliExit
    AfterJob window;
    bool ok() const { return exitStatus == 0; }
};

JobEnding endingOf(FlashResult result);   // flash, incremental flash, second-stage restore
JobEnding endingOf(EraseResult result);
JobEnding endingOf(BackupResult result);
JobEnding endingOf(VerifyResult result);
