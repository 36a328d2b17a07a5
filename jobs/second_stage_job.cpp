// The second-stage restore: one question, then the flash job with image D.
#include "jobs/second_stage_job.h"

#include "jobs/flash_job.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

FlashResult doRestoreSecondStage(kx_context *ctx, const BoxInfo &info)
{
    const QString question =
        LangText(65, QStringLiteral("This restores the 2nd stage bootloader only. Afterwards")) + QStringLiteral("\r\n")
        + LangText(66, QStringLiteral("you can flash the box via browser or CompactFlash.")) + QStringLiteral("\r\n")
        + LangText(67, QStringLiteral("Continue?"));
    if (!ctx->io.panel->messageBox(Panel::MsgKind::Question, question))
        return FlashResult::Cancelled;
    return doFlashImage(ctx, info, secondStageImage());
}
