// morvaup-cli: from power-on to an attached box, from a terminal or a script.

#include "boot/connection.h"
#include "cli/bench_run.h"
#include "cli/box_address.h"
#include "cli/box_events.h"
#include "cli/cli_options.h"
#include "cli/cli_texts.h"
#include "cli/command_runner.h"
#include "cli/event_log.h"
#include "cli/events_panel.h"
#include "front/exit_codes.h"
#include "cli/run_log.h"
#include "cli/run_stop.h"
#include "cli/terminal_panel.h"
#include "link/kxtest_log.h"
#include "platform/stop_signals.h"
#include "texts/lang_text.h"
#include "texts/qt_translations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kPollMs = 100;   // how often the wait looks at the clock when nothing happens
// From the banner to the attach's end: the KX4020's 103 KB loader takes about
// 11 s at 115200 baud, the attach with its retransmissions and two Pings at
// most about 20 s more.
constexpr int kBootLimitMs = 120000;

// The end of a run that has not ended.
const RunEnd kGoOn{-1, QString()};

// Opens the port and prepares the connection; EXIT_READY when connected.
RunEnd connectBox(const CliOptions &options, TerminalPanel &panel, BoxConnection &box)
{
    switch (box.connectBox()) {
    case BoxConnection::ConnectResult::Connected:
        return {EXIT_READY, QString()};
    case BoxConnection::ConnectResult::PortFailed:
        return {EXIT_PORT_UNUSABLE, QString()};   // the error box has said why
    case BoxConnection::ConnectResult::BadPcIp:
        box.comPort().close();
        return endWith(panel, EXIT_BAD_NETWORK, pcAddressRefusal(options.pcIp, panel.localAddresses()));
    case BoxConnection::ConnectResult::BadBoxIp:
        box.comPort().close();
        return endWith(panel, EXIT_BAD_NETWORK,
                       QStringLiteral("morvaup-cli: ")
                           + LangText(200, QStringLiteral("--box-ip %1 is not a dotted-quad IPv4 address")).arg(options.boxIp));
    case BoxConnection::ConnectResult::OtherBoxAnswers:
        box.comPort().close();
        return endWith(panel, EXIT_BAD_NETWORK,
                       QStringLiteral("morvaup-cli: ")
                           + LangText(201, QStringLiteral("another Morvabox already answers at --box-ip %1; switch it off "
                                                          "or give another --box-ip, or give --force to go on anyway"))
                                 .arg(options.boxIp));
    }
    box.comPort().close();
    return {EXIT_BAD_NETWORK, QString()};
}

// How an interruption of the boot dialogue ends the run, or kGoOn for none.
RunEnd interruptionEnd(const CliOptions &options, TerminalPanel &panel, BoxConnection::Interruption what)
{
    switch (what) {
    case BoxConnection::Interruption::None:
        return kGoOn;
    case BoxConnection::Interruption::ProgramEnds:
        return endWith(panel, EXIT_PORT_UNUSABLE,
                       QStringLiteral("morvaup-cli: ")
                           + LangText(202, QStringLiteral("the serial port %1 failed during the loader upload"))
                                 .arg(options.port));
    case BoxConnection::Interruption::PortLost:
        return {EXIT_PORT_UNUSABLE, QString()};   // the error box has said why
    case BoxConnection::Interruption::BoxRestarted:
        return {EXIT_NO_ANSWER, boxRestartedText()};   // the error box has said it, and what it left in the flash
    }
    return kGoOn;
}

// How the attach ended, or kGoOn while it has not.
RunEnd attachEnd(TerminalPanel &panel, AttachOutcome outcome)
{
    switch (outcome) {
    case AttachOutcome::Pending:
        return kGoOn;
    case AttachOutcome::Ready:
        return {EXIT_READY, QString()};
    case AttachOutcome::PingFailed:
        // The status line said so on stdout; a script reads failures on stderr.
        return endWith(panel, EXIT_NO_ANSWER, QStringLiteral("morvaup-cli: ")
                                   + LangText(204, QStringLiteral("the box did not answer the Ping after the attach; "
                                                                  "switch it off and on and run again")));
    case AttachOutcome::NoAnswer:
    case AttachOutcome::Stopped:
        return endWith(panel, EXIT_NO_ANSWER, QStringLiteral("morvaup-cli: ")
                                   + LangText(205, QStringLiteral("the box did not answer the attach or the Ping")));
    case AttachOutcome::BindFailed:
        return {EXIT_BAD_NETWORK, QString()};   // the error box has said why
    }
    return kGoOn;
}

// Waits from Connect until the box is attached, or until that cannot happen.
// EXIT_READY leaves the connection attached for the commands that follow.
RunEnd waitForAttach(const CliOptions &options, TerminalPanel &panel, BoxConnection &box)
{
    QElapsedTimer clock;
    clock.start();
    qint64 recognisedAt = -1;
    for (;;) {
        if (const int code = stopExit(); code >= 0)
            return {code, QString()};
        if (const RunEnd end = interruptionEnd(options, panel, box.interruption()); end.exit >= 0)
            return end;
        if (const RunEnd end = attachEnd(panel, box.ctx()->io.attachOutcome); end.exit >= 0)
            return end;
        if (box.bootStep() == 0 && clock.elapsed() > qint64(options.waitBoxSeconds) * 1000) {
            if (box.loaderWithoutBanner())
                return endWith(panel, EXIT_NO_BOX,
                               QStringLiteral("morvaup-cli: ")
                                   + LangText(206, QStringLiteral("no boot banner on %1 within %2 s, but a flash-loader's "
                                                                  "discover frames: the box still runs its loader from an "
                                                                  "earlier run; switch it off and on, then run again"))
                                         .arg(options.port).arg(options.waitBoxSeconds));
            return endWith(panel, EXIT_NO_BOX,
                           QStringLiteral("morvaup-cli: ")
                               + LangText(207, QStringLiteral("no box was switched on within %1 s (no boot banner on %2); "
                                                              "a box still running its flash-loader from an earlier run "
                                                              "must be switched off and on"))
                                     .arg(options.waitBoxSeconds).arg(options.port));
        }
        if (recognisedAt >= 0 && clock.elapsed() - recognisedAt > kBootLimitMs)
            return endWith(panel, EXIT_NO_ANSWER,
                           QStringLiteral("morvaup-cli: ")
                               + LangText(208, QStringLiteral("the %1 stopped answering during the boot dialogue (step %2)"))
                                     .arg(box.modelName()).arg(box.bootStep()));
        if (recognisedAt < 0 && box.bootStep() > 0)
            recognisedAt = clock.elapsed();
        panel.waitForEvent(kPollMs);
    }
}

// The commands as written, each word and argument, for the box-start event.
QStringList commandWords(const QList<CliCommand> &commands)
{
    QStringList words;
    for (const CliCommand &c : commands) {
        words << c.word;
        if (!c.arg.isEmpty())
            words << c.arg;
    }
    return words;
}

// A bench's box: its commands' args as the bench file has them.
QStringList argsAsWritten(const CliOptions &options)
{
    QList<CliCommand> written;
    QString error;
    QStringList args;
    if (parseCommandList(options.child.words, &written, &error))
        for (const CliCommand &c : written)
            args << c.arg;
    return args;
}

// One connection: connect, wait for the attach, then the commands (the
// attach's own Ping is the ping command), between the box's box-start and
// box-end events, which every path reaches. Its end carries the reason the
// box-end gives.
RunEnd run(const CliOptions &options, EventLog &log)
{
    // Under a bench the slot and the words are the bench file's.
    BoxEvents events(log, options.child.inBench() ? options.child.slot : options.port);
    if (options.child.inBench())
        events.setArgsAsWritten(argsAsWritten(options));
    EventsPanel panel(options, events);
    BoxConnection box(&panel);
    box.setOtherBoxChoice(options.force ? BoxConnection::OtherBoxChoice::GoOn : BoxConnection::OtherBoxChoice::Refuse);
    box.setProbeShownWithoutNetwork(false);
    if (options.child.relayPort != 0)   // a box of a bench: its UDP goes through the bench's relay
        box.udp().setRelay(options.child.relayPort);
    panel.setContext(box.ctx());
    watchStopRequests(box, panel);
    events.boxStart(options.port, options.useNet ? options.boxIp : QString(),
                    options.child.inBench() ? options.child.words : commandWords(options.commands));
    RunEnd end = connectBox(options, panel, box);
    if (end.exit == EXIT_READY)
        end = waitForAttach(options, panel, box);
    if (end.exit == EXIT_READY) {
        events.attached(box.modelName(), box.ctx()->io.boxHwAddr);
        end = runCommands(box, panel, options);
    }
    if (box.connected())
        box.disconnectBox();
    // A run whose record is incomplete does not end as done.
    if (end.exit == EXIT_READY && !runLogFailure().isEmpty())
        end = {EXIT_FILE_ERROR, runLogFailureText()};
    if (const QString failure = log.failure(); !failure.isEmpty()) {
        const QString why = eventsFileFailedText(log.path(), failure);
        panel.error(QStringLiteral("morvaup-cli: warning: ")
                    + LangText(209, QStringLiteral("%1; the events of this run are incomplete")).arg(why));
        // So do incomplete events in a file; a closed stdout drops them as it
        // drops any output.
        if (end.exit == EXIT_READY && !log.onStandardOutput())
            end = {EXIT_FILE_ERROR, why};
    }
    const QString reason = end.reason.isEmpty() ? panel.lastError() : end.reason;
    events.boxEnd(end.exit, reason);
    // A stopped run's record names the request that stopped it.
    const QString stop = stopRequestName();
    endStopWatch();
    return {end.exit, end.exit == EXIT_STOPPED ? stop : reason};
}

// The --log record's footer. A record that could not take it is not whole:
// said on stderr, and a run that had succeeded ends with exit 6.
int endRecord(const RunEnd &end)
{
    if (endRunLog(end.exit, end.exit == EXIT_STOPPED ? end.reason : failureReason(end.exit, end.reason)))
        return end.exit;
    std::fprintf(stderr, "morvaup-cli: warning: %s; the record of this run has no footer\n",
                 runLogFailureText().toLocal8Bit().constData());
    return end.exit == EXIT_READY ? int(EXIT_FILE_ERROR) : end.exit;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef SIGXFSZ
    // A log that reaches the system's file-size limit fails its write (and the
    // run says so); the signal's default would end a flash half-way.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvaup-cli"));
    // Output to a reader that has gone (| head, a closed remote session) is
    // dropped; the job goes on and the run ends with its own status.
    StopSignals::ignoreBrokenPipe();

    CliOptions options;
    QString message;
    bool helpAsked = false;
    if (!parseCliOptions(QCoreApplication::arguments(), &options, &message, &helpAsked)) {
        if (helpAsked) {
            std::fputs(message.toLocal8Bit().constData(), stdout);
            return EXIT_READY;
        }
        std::fprintf(stderr, "morvaup-cli: %s\nTry morvaup-cli --help.\n", message.toLocal8Bit().constData());
        return EXIT_BAD_ARGUMENTS;
    }
    // Never the window's stored settings: the language comes from --lang or the system.
    CurrentLanguage = !options.language.isEmpty() ? options.language
                      : QLocale::system().language() == QLocale::German ? QStringLiteral("GER")
                                                                         : QStringLiteral("ENG");
    useQtTranslations(CurrentLanguage);   // Qt's own texts (socket and serial port errors) too
    DebugLevel = options.debugLevel;
    if (options.bench())
        return runBench(options);
    EventLog events;
    RunEnd ended = prepareRun(options, QCoreApplication::arguments(), &events);
    if (ended.exit < 0)
        ended = run(options, events);
    return endRecord(ended);
}
