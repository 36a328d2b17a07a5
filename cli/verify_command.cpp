#include "cli/verify_command.h"

#include "boot/box_info.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/terminal_panel.h"
#include "jobs/verify_job.h"
#include "link/kxtest.h"

namespace {

int exitFor(VerifyResult result)
{
    switch (result) {
    case VerifyResult::Holds: return EXIT_READY;
    case VerifyResult::LinkLost: return EXIT_PORT_UNUSABLE;
    case VerifyResult::Empty:
    case VerifyResult::FileUnreadable: return EXIT_FILE_ERROR;
    case VerifyResult::Cancelled: return EXIT_BAD_ARGUMENTS;
    case VerifyResult::Differs:
    case VerifyResult::TooBig:
    case VerifyResult::CrcMissing:
    case VerifyResult::BlockCrcMissing: break;
    }
    return EXIT_NO_ANSWER;
}

} // namespace

int runVerify(kx_context *ctx, TerminalPanel &panel, const BoxInfo &info, const QString &imagePath, bool listBlocks)
{
    QByteArray image;
    if (const Refusal refusal = readImage(imagePath, ctx->io.modelName, info.KX_FLASHOSSIZE, &image); refusal.refused()) {
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    const VerifyOutcome outcome = doVerifyImage(ctx, info, image, listBlocks);
    const QString prefix = QStringLiteral("morvaup-cli: verify %1: ").arg(imagePath);
    switch (outcome.result) {
    case VerifyResult::LinkLost:
        panel.error(prefix + QStringLiteral("the link to the box failed: %1").arg(ctx->io.sendError));
        return exitFor(outcome.result);
    case VerifyResult::CrcMissing:
        panel.error(prefix + QStringLiteral("no CRC from the box"));
        return exitFor(outcome.result);
    case VerifyResult::TooBig:
    case VerifyResult::Empty:
    case VerifyResult::FileUnreadable:
    case VerifyResult::Cancelled:
        return exitFor(outcome.result);   // the job has said why; nothing was sent
    case VerifyResult::Holds:
    case VerifyResult::Differs:
    case VerifyResult::BlockCrcMissing: break;
    }
    panel.outLine(QString::asprintf("verify: image CRC-32 0x%08X, flash CRC-32 0x%08X over 0x%X bytes from 0x%08X",
                                    outcome.imageCrc, outcome.flashCrc, unsigned(outcome.length),
                                    uint32_t(info.KX_FLASHBASE)));
    if (outcome.result == VerifyResult::BlockCrcMissing)
        panel.error(prefix + QStringLiteral("no CRC from the box for a block"));
    else if (outcome.result == VerifyResult::Differs)
        panel.error(prefix + QStringLiteral("flash differs from the image"));
    else
        panel.outLine(QStringLiteral("verify %1: flash holds the image").arg(imagePath));
    return exitFor(outcome.result);
}
