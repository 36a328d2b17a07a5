#include "cli/command_runner.h"

#include "boot/connection.h"
#include "cli/cli_options.h"
#include "cli/file_uses.h"
#include "cli/inspect_command.h"
#include "cli/run_log.h"
#include "cli/run_stop.h"
#include "cli/terminal_panel.h"
#include "cli/verify_command.h"
#include "front/exit_codes.h"
#include "front/job_dispatch.h"
#include "jobs/incremental_flash.h"
#include "jobs/port_failure.h"


namespace {

int runOne(BoxConnection &box, TerminalPanel &panel, const CliCommand &command, const CliOptions &options)
{
    // The attach's own Ping has answered: nothing more is sent. Inspect is
    // offline and never comes after an attach.
    const std::optional<JobKind> job = jobKindOf(command.kind);
    if (!job)
        return command.kind == CommandKind::Ping ? EXIT_READY : EXIT_BAD_ARGUMENTS;
    const JobOutcome outcome = runBoxJob(box, JobRequest{*job, command.arg, options.changedOnly, options.blocks});
    if (command.kind == CommandKind::Verify)
        printVerifyOutcome(panel, outcome, command.arg, box.boxInfo().KX_FLASHBASE);
    // The whole erase shows no closing box, only its status line on stdout;
    // a script reads failures on stderr.
    const auto erase = EraseResult(outcome.code);
    if (command.kind == CommandKind::Erase && (erase == EraseResult::LockBitsFailed || erase == EraseResult::EraseFailed))
        panel.error(QStringLiteral("morvaup-cli: erase failed: %1").arg(outcome.message));
    return outcome.ending.exitStatus;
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
