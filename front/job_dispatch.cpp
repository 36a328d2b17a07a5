// The jobs behind the commands, and their outcomes as values.
#include "front/job_dispatch.h"

#include "boot/connection.h"
#include "boot/loader.h"
#include "jobs/backup_job.h"
#include "jobs/erase_job.h"
#include "jobs/flash_job.h"
#include "jobs/incremental_flash.h"
#include "jobs/second_stage_job.h"
#include "jobs/verify_job.h"

namespace {

// Turns a typed job result into the shared outcome: the code as an int, the operator text, and the
// exit status and window reaction looked up in the result table.
template <typename Code>
JobOutcome outcomeOf(const JobResult<Code> &result)
{
    JobOutcome out;
    out.code = int(result.code);
    out.message = result.message;
    out.ending = endingOf(result.code);
    return out;
}

} // namespace

bool jobOffered(JobKind kind, const BoxInfo &info)
{
    switch (kind) {
    case JobKind::Erase: return info.canErase();
    case JobKind::Restore2ndStage: return info.has2ndStage();
    case JobKind::Backup: return info.canBackup();
    case JobKind::Verify: return verifyOffered(info);
    // Flash is offered to every model; the return after the switch is reached only by a value
    // outside the enum.
    case JobKind::Flash: return true;
    }
    return false;
}

JobOutcome runBoxJob(BoxConnection &box, const JobRequest &request)
{
    kx_context *ctx = box.ctx();
    const BoxInfo &info = box.boxInfo();
    const ImageChoice image{box.loader()->openFilter, request.path};
    switch (request.kind) {
    case JobKind::Flash:
        // changedOnly chooses the incremental flash, which writes only the blocks that differ.
        return outcomeOf(request.changedOnly ? doIncrementalFlashFromFile(ctx, info, image)
                                             : doFlashFromFile(ctx, info, image));
    case JobKind::Erase:
        return outcomeOf(doEraseFlash(ctx, info));
    case JobKind::Restore2ndStage:
        return outcomeOf(doRestoreSecondStage(ctx, info));
    case JobKind::Backup:
        // An empty path lets the download ask the operator, using the loader's filter; otherwise
        // it writes to the given path.
        return outcomeOf(request.path.isEmpty() ? doDownload(ctx, info, image.filter)
                                                : doDownloadTo(ctx, info, request.path));
    case JobKind::Verify: {
        const VerifyOutcome verified = doVerifyFromFile(ctx, info, image, request.listBlocks);
        // Wrapped so that the ending comes from the verify table, then the figures are copied in
        // for printVerifyOutcome.
        JobOutcome out = outcomeOf(JobResult<VerifyResult>{verified.result, verified.message});
        out.verify = verified;
        return out;
    }
    }
    return {};
}
