#pragma once
// Which job a command runs, whether the attached model offers it, and its
// outcome as values: the window's buttons and the command line's commands
// both come through here.

#include "front/exit_codes.h"
#include "front/job_endings.h"
#include "jobs/verify_job.h"

#include <QString>

class BoxConnection;
struct BoxInfo;

enum class JobKind { Flash, Erase, Restore2ndStage, Backup, Verify };

struct JobRequest {
    JobKind kind;
    QString path;              // the image or backup file; empty: the job asks the operator
    bool changedOnly = false;  // flash: only the blocks that differ from the image
    bool listBlocks = false;   // verify: also list the blocks that differ
};

struct JobOutcome {
    int code = 0;              // the job's own result code (FlashResult, EraseResult, ...)
    QString message;           // its operator text (empty when it succeeded or was cancelled)
    JobEnding ending{EXIT_NO_ANSWER, AfterJob::Stay};   // the exit status and the window's reaction
    VerifyOutcome verify;      // verify's figures
};

// Whether the model offers the job: the model table's flags decide.
bool jobOffered(JobKind kind, const BoxInfo &info);

// Runs the job on the attached box; the job shows its texts through the panel.
JobOutcome runBoxJob(BoxConnection &box, const JobRequest &request);
