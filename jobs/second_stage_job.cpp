// The second-stage restore: one question, then the flash job with image D.
#include "jobs/second_stage_job.h"

#include "jobs/flash_job.h"
#include "jobs/port_failure.h"
#include "jobs/running_job.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

FlashResult doRestoreSecondStage(kx_context *ctx, const BoxInfo &info)
{
    const QString question =
        LangText(65, QStringLiteral("This restores the 2nd stage bootloader only. Afterwards")) + QStringLiteral("\r\n")
        + LangText(66, QStringLiteral("you can flash the box via browser or CompactFlash.")) + QStringLiteral("\r\n")
        + LangText(67, QStringLiteral("Continue?"));
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    RunningJob job(ctx);   // from the question on: a port lost while it is open is the job's to report
    const bool confirmed = ctx->io.panel->messageBox(Panel::MsgKind::Question, question);
    if (linkLost(ctx)) {
        reportLinkLost(ctx, QString());   // nothing more is asked or sent
        return FlashResult::LinkLost;
    }
    if (!confirmed)
        return FlashResult::Cancelled;
    return doFlashImage(ctx, model, secondStageImage());
}
