#include "cli/command_runner.h"

#include "boot/connection.h"
#include "cli/cli_options.h"
#include "cli/exit_codes.h"
#include "cli/file_uses.h"
#include "cli/inspect_command.h"
#include "cli/run_log.h"
#include "cli/run_stop.h"
#include "cli/terminal_panel.h"
#include "cli/verify_command.h"
#include "jobs/backup_job.h"
#include "jobs/erase_job.h"
#include "jobs/flash_job.h"
#include "jobs/incremental_flash.h"
#include "jobs/port_failure.h"
#include "jobs/second_stage_job.h"


namespace {

// The job has shown its texts; the exit status says how it ended.
int exitFor(FlashResult result)
{
    switch (result) {
    case FlashResult::Done: return EXIT_READY;
    case FlashResult::Aborted: return EXIT_PORT_UNUSABLE;     // an unexpected error under the job
    case FlashResult::LinkLost: return EXIT_PORT_UNUSABLE;    // the port or socket failed under the job
    case FlashResult::Cancelled: return EXIT_BAD_ARGUMENTS;   // a question answered No
    case FlashResult::FileUnreadable:
    case FlashResult::Empty: return EXIT_FILE_ERROR;
    default: return EXIT_NO_ANSWER;                           // too big, or a step failed on the box
    }
}

int exitFor(EraseResult result)
{
    switch (result) {
    case EraseResult::Done: return EXIT_READY;
    case EraseResult::Aborted:
    case EraseResult::LinkLost: return EXIT_PORT_UNUSABLE;
    case EraseResult::NotConfirmed: return EXIT_BAD_ARGUMENTS;
    case EraseResult::LockBitsFailed:
    case EraseResult::EraseFailed: break;
    }
    return EXIT_NO_ANSWER;
}

int exitFor(BackupResult result)
{
    switch (result) {
    case BackupResult::Saved: return EXIT_READY;
    case BackupResult::Aborted:
    case BackupResult::LinkLost: return EXIT_PORT_UNUSABLE;
    case BackupResult::Cancelled: return EXIT_BAD_ARGUMENTS;
    case BackupResult::FileFailed: return EXIT_FILE_ERROR;
    case BackupResult::DownloadFailed:
    case BackupResult::FlashCrcMissing:
    case BackupResult::FlashCrcMismatch: break;
    }
    return EXIT_NO_ANSWER;
}

int runOne(BoxConnection &box, TerminalPanel &panel, const CliCommand &command, const CliOptions &options)
{
    panel.setChosenFile(command.arg);
    switch (command.kind) {
    case CommandKind::Ping:
        return EXIT_READY;   // the attach's own Ping has answered: nothing more is sent
    case CommandKind::Verify:
        return runVerify(box.ctx(), panel, box.boxInfo(), command.arg, options.blocks);
    case CommandKind::Flash: {
        const auto flash = options.changedOnly ? doIncrementalFlashFromFile : doFlashFromFile;
        return exitFor(flash(box.ctx(), box.boxInfo(), box.loader()->openFilter));
    }
    case CommandKind::Erase: {
        const EraseResult result = doEraseFlash(box.ctx(), box.boxInfo());
        // The whole erase shows no closing box, only its status line on
        // stdout; a script reads failures on stderr.
        if (result == EraseResult::LockBitsFailed || result == EraseResult::EraseFailed)
            panel.error(QStringLiteral("morvaup-cli: erase failed: %1").arg(panel.statusText()));
        return exitFor(result);
    }
    case CommandKind::Restore2ndStage:
        return exitFor(doRestoreSecondStage(box.ctx(), box.boxInfo()));
    case CommandKind::Backup:
        return exitFor(doDownloadTo(box.ctx(), box.boxInfo(), command.arg));
    case CommandKind::Inspect:
        break;   // offline: never after an attach
    }
    return EXIT_BAD_ARGUMENTS;
}

} // namespace

int prepareRun(const CliOptions &options)
{
    TerminalPanel panel(options);
    // Before the log is opened: a log that is also an image or a backup target
    // must not receive a single line.
    if (const Refusal clash = checkFileUses(options); clash.refused()) {
        panel.error(clash.message);
        return clash.exitCode;
    }
    QString reason;
    if (!options.logFile.isEmpty() && !openRunLog(options.logFile, &reason)) {
        panel.error(QStringLiteral("morvaup-cli: the log file %1 cannot be written: %2").arg(options.logFile, reason));
        return EXIT_FILE_ERROR;
    }
    QString question;
    const Refusal refusal = checkBeforePort(options.commands, options, &question);
    if (refusal.refused()) {
        if (!question.isEmpty())
            panel.outLine(question);
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    return options.offline() ? runInspect(panel, options.model, options.commands.constFirst().arg) : -1;
}

int runCommands(BoxConnection &box, TerminalPanel &panel, const CliOptions &options)
{
    const Refusal refusal = checkAfterAttach(options.commands, box.modelName(), box.boxInfo(),
                                             box.loader()->openFilter, options.force);
    if (refusal.refused()) {
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    // Only a box that checksums its flash can say which blocks differ.
    if (options.changedOnly && !incrementalFlashOffered(box.boxInfo())) {
        panel.error(QStringLiteral("morvaup-cli: flash --changed-only is not offered on %1").arg(box.modelName()));
        return EXIT_BAD_ARGUMENTS;
    }
    for (const CliCommand &command : options.commands) {
        // A record that stopped taking lines stops the run between commands,
        // never inside one: a flash is not cut short for its log.
        if (!runLogFailure().isEmpty())
            return EXIT_FILE_ERROR;
        int code = runOne(box, panel, command, options);
        if (const int stopped = stopExit(); stopped >= 0)
            return stopped;   // a stop request: the remaining commands are skipped
        // A port or socket that refused a frame, or a serial device that went
        // away, fails a request as a silent box would; the exit status names
        // the link instead (the command has said why).
        const BoxConnection::Interruption lost = box.interruption();
        if (portFailed(box.ctx()) || lost == BoxConnection::Interruption::PortLost
            || lost == BoxConnection::Interruption::ProgramEnds) {
            // Which command the link failed under, and why, on stderr where a script reads failures.
            if (command.kind != CommandKind::Verify)
                panel.error(QStringLiteral("morvaup-cli: %1: the link to the box failed%2; check the cable and the box, "
                                           "then run again")
                                .arg(command.word, box.ctx()->io.sendError.isEmpty()
                                                       ? QString()
                                                       : QStringLiteral(" (%1)").arg(box.ctx()->io.sendError)));
            code = EXIT_PORT_UNUSABLE;
        }
        if (code != EXIT_READY)
            return code;
    }
    return EXIT_READY;
}
