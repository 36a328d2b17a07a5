// The whole-flash erase: question, lock bits, one erase of the OS area.
#include "jobs/erase_job.h"

#include "jobs/port_failure.h"

#include "jobs/lock_bits.h"
#include "jobs/running_job.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

#include <exception>

namespace {

constexpr int kPercent = 100;   // the box's erase progress comes in percent

void show(Panel *panel, const QString &text)
{
    panel->SetStatusText(text);
    panel->AddLogLine(text);
}

// Runs with the engine's time-out as it is (1 s): every progress frame of
// the box restarts it. *step is the text of the step it is in.
EraseResult eraseOsArea(kx_context *ctx, const BoxInfo &info, QString *step)
{
    Panel *panel = ctx->io.panel;
    // The lock bits are part of the whole erase for the operator: one step.
    *step = LangText(32, QStringLiteral("erasing complete flash (without bmon stage of course)..."));
    enterWritePhase(ctx);
    if (doClearLockbits(ctx, info) != LockBitsResult::Done) {
        panel->setProgressPos(0);
        show(panel, LangText(22, QStringLiteral("ERROR resetting lock-bits!!")));
        return EraseResult::LockBitsFailed;
    }
    show(panel, *step);
    panel->setProgressMax(kPercent);
    panel->setProgressPos(0);
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flasherase(ctx, frame, sizeof frame, info.KX_FLASHBASE, info.KX_FLASHOSSIZE);
    const bool erased = kxtest_request(ctx, frame, sizeof frame, KX_TRANSPORT_SESSION) >= info.KX_FLASHOSSIZE;
    leaveWritePhase(ctx);
    if (!erased) {
        panel->setProgressPos(0);
        show(panel, LangText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!")));
        return EraseResult::EraseFailed;
    }
    panel->setProgressPos(panel->progressMax());
    show(panel, LangText(33, QStringLiteral("OK, flash erased")));
    return EraseResult::Done;
}

} // namespace

EraseResult doEraseFlash(kx_context *ctx, const BoxInfo &info)
{
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    Panel *panel = ctx->io.panel;
    panel->EnableButtons(false);
    RunningJob job(ctx);
    EraseResult result = EraseResult::NotConfirmed;
    if (panel->messageBox(Panel::MsgKind::Question,
                          LangText(59, QStringLiteral("Really erase entire flash without Bmon?")))) {
        QString step;
        try {
            // The port went away while the question was open: nothing is sent.
            result = linkLost(ctx) ? EraseResult::LinkLost : eraseOsArea(ctx, model, &step);
            if (int32_t(result) < 0 && linkLost(ctx))
                result = EraseResult::LinkLost;
        } catch (const std::exception &) {
            result = EraseResult::Aborted;
        }
        leaveWritePhase(ctx);   // on a failed request too: the error box comes after the write phase
        if (result == EraseResult::LinkLost)
            reportLinkLost(ctx, step);
        if (result == EraseResult::Aborted)
            panel->messageBox(Panel::MsgKind::Error, LangText(62, QStringLiteral("Aborted by User, Exiting")));
    } else if (linkLost(ctx)) {
        reportLinkLost(ctx, QString());   // answered No, but the connection is gone all the same
        result = EraseResult::LinkLost;
    }
    job.end();
    panel->EnableButtons(true);
    return result;
}
