// The whole-flash erase: question, lock bits, one erase of the OS area.
#include "jobs/erase_job.h"

#include "jobs/job_frame.h"
#include "jobs/lock_bits.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {

constexpr int kPercent = 100;   // the box's erase progress comes in percent

EraseResult eraseOsArea(JobFrame &frame)
{
    kx_context *ctx = frame.ctx();
    Panel *panel = frame.panel();
    const BoxInfo &info = frame.info();
    const JobFrame::StepScope waits(frame, Step::WholeErase);
    // The lock bits are part of the whole erase for the operator: one step,
    // named before its texts show.
    const QString step = LangText(32, QStringLiteral("erasing complete flash (without bmon stage of course)..."));
    frame.beginStep(step);
    enterWritePhase(ctx);
    if (doClearLockbits(ctx, info) != LockBitsResult::Done) {
        frame.fail(LangText(22, QStringLiteral("ERROR resetting lock-bits!!")));
        return EraseResult::LockBitsFailed;
    }
    frame.show(step);
    panel->setProgressMax(kPercent);
    panel->setProgressPos(0);
    const MeterScope meter(ctx, MeteredStep::Erase, info.KX_FLASHOSSIZE, kPercent);
    uint8_t request[KX_SMALL_FRAME] = {};
    kxtest_build_flasherase(ctx, request, sizeof request, info.KX_FLASHBASE, info.KX_FLASHOSSIZE);
    const bool erased = kxtest_request(ctx, request, sizeof request, KX_TRANSPORT_SESSION) >= info.KX_FLASHOSSIZE;
    leaveWritePhase(ctx);
    if (!erased) {
        frame.fail(LangText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!")));
        return EraseResult::EraseFailed;
    }
    panel->setProgressPos(panel->progressMax());
    frame.show(LangText(33, QStringLiteral("OK, flash erased")));
    return EraseResult::Done;
}

} // namespace

QString eraseQuestionText() { return LangText(59, QStringLiteral("Really erase entire flash without Bmon?")); }

JobResult<EraseResult> doEraseFlash(kx_context *ctx, const BoxInfo &info)
{
    JobFrame frame(ctx, info);
    const bool confirmed = frame.panel()->messageBox(Panel::MsgKind::Question, eraseQuestionText());
    // The port went away while the question was open: nothing is sent,
    // whatever the answer was.
    JobResult<EraseResult> lost;
    if (frame.lostDuringDialog(&lost))
        return lost;
    if (!confirmed)
        return frame.finish(EraseResult::NotConfirmed);
    return frame.run<EraseResult>([&] { return eraseOsArea(frame); });
}
