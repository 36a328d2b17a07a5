#include "cli/verify_command.h"

#include "cli/terminal_panel.h"
#include "front/job_dispatch.h"

void printVerifyOutcome(TerminalPanel &panel, const JobOutcome &outcome, const QString &imagePath, int32_t flashBase)
{
    const VerifyOutcome &verified = outcome.verify;
    const QString prefix = QStringLiteral("morvaup-cli: verify %1: ").arg(imagePath);
    switch (verified.result) {
    case VerifyResult::CrcMissing:
        panel.error(prefix + QStringLiteral("no CRC from the box"));
        return;
    case VerifyResult::LinkLost:        // the run's link line follows
    case VerifyResult::BoxRestarted:
    case VerifyResult::Aborted:
    case VerifyResult::TooBig:
    case VerifyResult::Empty:
    case VerifyResult::FileUnreadable:
    case VerifyResult::Cancelled:
        return;   // the job has said why
    case VerifyResult::Holds:
    case VerifyResult::Differs:
    case VerifyResult::BlockCrcMissing: break;
    }
    panel.outLine(QString::asprintf("verify: image CRC-32 0x%08X, flash CRC-32 0x%08X over 0x%X bytes from 0x%08X",
                                    verified.imageCrc, verified.flashCrc, unsigned(verified.length), uint32_t(flashBase)));
    if (verified.result == VerifyResult::BlockCrcMissing)
        panel.error(prefix + QStringLiteral("no CRC from the box for a block"));
    else if (verified.result == VerifyResult::Differs)
        panel.error(prefix + QStringLiteral("flash differs from the image"));
    else
        panel.outLine(QStringLiteral("verify %1: flash holds the image").arg(imagePath));
}
