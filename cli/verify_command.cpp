/*
 * Prints the command line's closing lines for a verify from its outcome. Results that the job or
 * the run's link line already explained print nothing, and a missing CRC prints only an error. The
 * three results that carry figures print the CRC line, followed by an error, or by a line on
 * stdout when the flash holds.
 */
#include "cli/verify_command.h"

#include "cli/terminal_panel.h"
#include "front/job_dispatch.h"
#include "texts/lang_text.h"

void printVerifyOutcome(TerminalPanel &panel, const JobOutcome &outcome, const QString &imagePath, int32_t flashBase)
{
    const VerifyOutcome &verified = outcome.verify;
    const QString prefix = QStringLiteral("morvaup-cli: verify %1: ").arg(imagePath);   // the command as written
    switch (verified.result) {
    case VerifyResult::CrcMissing:
        panel.error(prefix + LangText(236, QStringLiteral("no CRC from the box")));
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
    // flashBase goes through uint32_t, so its bits print as eight hex digits whatever its sign.
    panel.outLine(QStringLiteral("verify: ")
                  + QString::asprintf(LangText(237, QStringLiteral("image CRC-32 0x%08X, flash CRC-32 0x%08X over 0x%X bytes "
                                                                   "from 0x%08X")).toUtf8().constData(),
                                      verified.imageCrc, verified.flashCrc, unsigned(verified.length), uint32_t(flashBase)));
    // Only the holds line goes to stdout, and it has no morvaup-cli prefix; the two failure lines
    // go to stderr with the prefix.
    if (verified.result == VerifyResult::BlockCrcMissing)
        panel.error(prefix + LangText(238, QStringLiteral("no CRC from the box for a block")));
    else if (verified.result == VerifyResult::Differs)
        panel.error(prefix + LangText(239, QStringLiteral("flash differs from the image")));
    else
        panel.outLine(QStringLiteral("verify %1: ").arg(imagePath) + LangText(240, QStringLiteral("flash holds the image")));
}
