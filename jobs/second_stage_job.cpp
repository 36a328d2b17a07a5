// The second-stage restore: one question, then the flash job with the
// built-in second-stage image, in one frame.
#include "jobs/second_stage_job.h"

#include "jobs/flash_job.h"
#include "jobs/job_frame.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

QString secondStageQuestionText()
{
    return LangText(65, QStringLiteral("This restores the 2nd stage bootloader only. Afterwards")) + QStringLiteral("\r\n")
           + LangText(66, QStringLiteral("you can flash the box via browser or CompactFlash.")) + QStringLiteral("\r\n")
           + LangText(67, QStringLiteral("Continue?"));
}

JobResult<FlashResult> doRestoreSecondStage(kx_context *ctx, const BoxInfo &info)
{
    JobFrame frame(ctx, info);   // from the question on: a port lost while it is open is the job's to report
    const bool confirmed = frame.panel()->messageBox(Panel::MsgKind::Question, secondStageQuestionText());
    JobResult<FlashResult> lost;
    if (frame.lostDuringDialog(&lost))
        return lost;   // nothing more is asked or sent
    if (!confirmed)
        return frame.finish(FlashResult::Cancelled);
    return flashSecondStageIn(frame);
}
