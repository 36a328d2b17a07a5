#include "cli/command_runner.h"

#include "boot/connection.h"
#include "cli/box_address.h"
#include "cli/cli_options.h"
#include "cli/cli_texts.h"
#include "cli/event_log.h"
#include "cli/events_panel.h"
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

RunEnd runOne(BoxConnection &box, TerminalPanel &panel, const CliCommand &command, const CliOptions &options)
{
    // The attach's own Ping has answered: nothing more is sent. Inspect is
    // offline and never comes after an attach.
    const std::optional<JobKind> job = jobKindOf(command.kind);
    if (!job)
        return {command.kind == CommandKind::Ping ? EXIT_READY : EXIT_BAD_ARGUMENTS, QString()};
    const JobOutcome outcome = runBoxJob(box, JobRequest{*job, command.arg, options.changedOnly, options.blocks});
    if (command.kind == CommandKind::Verify)
        printVerifyOutcome(panel, outcome, command.arg, box.boxInfo().KX_FLASHBASE);
    // The whole erase shows no closing box, only its status line on stdout;
    // a script reads failures on stderr.
    const auto erase = EraseResult(outcome.code);
    if (command.kind == CommandKind::Erase && (erase == EraseResult::LockBitsFailed || erase == EraseResult::EraseFailed))
        panel.error(QStringLiteral("morvaup-cli: ") + LangText(222, QStringLiteral("erase failed: %1")).arg(outcome.message));
    return {outcome.ending.exitStatus, outcome.message};
}

} // namespace

RunEnd endWith(TerminalPanel &panel, int exit, const QString &line)
{
    panel.error(line);
    return {exit, line};
}

RunEnd prepareRun(const CliOptions &options, const QStringList &arguments, EventLog *events)
{
    TerminalPanel panel(options);
    // Before the log is opened: a log that is also an image or a backup target
    // must not receive a single line.
    if (const Refusal clash = checkFileUses(options); clash.refused())
        return endWith(panel, clash.exitCode, clash.message);
    QString reason;
    if (!options.logFile.isEmpty()) {
        if (!openRunLog(options.logFile, &reason))
            return endWith(panel, EXIT_FILE_ERROR, QStringLiteral("morvaup-cli: ") + logFileFailedText(options.logFile, reason));
        startRunLog(options, arguments);
    }
    QString question;
    const Refusal refusal = checkBeforePort(options.commands, options, &question);
    if (refusal.refused()) {
        if (!question.isEmpty())
            panel.outLine(question);
        return endWith(panel, refusal.exitCode, refusal.message);
    }
    if (options.offline())
        return {runInspect(panel, options.model, options.commands.constFirst().arg), QString()};
    // Refused before the port opens: nothing is sent.
    if (options.useNet)
        if (const QString why = boxAddressRefusal(options.boxIp, options.pcIp, panel.localAddresses()); !why.isEmpty())
            return endWith(panel, EXIT_BAD_NETWORK, why);
    if (!options.eventsFile.isEmpty() && !events->open(options.eventsFile, &reason))
        return endWith(panel, EXIT_FILE_ERROR,
                       QStringLiteral("morvaup-cli: ") + eventsFileUnwritableText(options.eventsFile, reason));
    return {-1, QString()};
}

RunEnd runCommands(BoxConnection &box, EventsPanel &panel, const CliOptions &options)
{
    const Refusal refusal = checkAfterAttach(options.commands, box.modelName(), box.boxInfo(),
                                             box.loader()->openFilter, options.force);
    if (refusal.refused())
        return endWith(panel, refusal.exitCode, refusal.message);
    // Only a box that checksums its flash can say which blocks differ.
    if (options.changedOnly && !incrementalFlashOffered(box.boxInfo()))
        return endWith(panel, EXIT_BAD_ARGUMENTS,
                       QStringLiteral("morvaup-cli: ")
                           + LangText(223, QStringLiteral("flash --changed-only is not offered on %1")).arg(box.modelName()));
    BoxEvents &events = panel.events();
    for (const CliCommand &command : options.commands) {
        // A record that stopped taking lines stops the run between commands,
        // never inside one: a flash is not cut short for its log.
        if (!runLogFailure().isEmpty())
            return {EXIT_FILE_ERROR, runLogFailureText()};
        events.commandStart(command.word, command.arg);
        RunEnd end = runOne(box, panel, command, options);
        if (const int stopped = stopExit(); stopped >= 0) {
            // A stop request: the remaining commands are skipped.
            events.commandEnd(command.word, stopped, QString());
            return {stopped, QString()};
        }
        // A port or socket that refused a frame, or a serial device that went
        // away, fails a request as a silent box would; the exit status names
        // the link instead (the command has said why).
        const BoxConnection::Interruption lost = box.interruption();
        if (portFailed(box.ctx()) || lost == BoxConnection::Interruption::PortLost
            || lost == BoxConnection::Interruption::ProgramEnds) {
            // Which command the link failed under, and why, on stderr where a script reads failures.
            end = endWith(panel, EXIT_PORT_UNUSABLE,
                          QStringLiteral("morvaup-cli: ")
                              + LangText(224, QStringLiteral("%1: the link to the box failed%2; check the cable and the "
                                                             "box, then run again"))
                                    .arg(command.word, box.ctx()->io.sendError.isEmpty()
                                                     ? QString()
                                                     : QStringLiteral(" (%1)").arg(box.ctx()->io.sendError)));
        }
        end.reason = failureReason(end.exit, end.reason);   // the box ends as its command did
        events.commandEnd(command.word, end.exit, end.reason);
        if (end.exit != EXIT_READY)
            return end;
    }
    return {EXIT_READY, QString()};
}
