// morvaup-cli: from power-on to an attached box, from a terminal or a script.

#include "boot/connection.h"
#include "cli/bench_run.h"
#include "cli/box_address.h"
#include "cli/cli_options.h"
#include "cli/command_runner.h"
#include "front/exit_codes.h"
#include "cli/run_log.h"
#include "cli/run_stop.h"
#include "cli/terminal_panel.h"
#include "link/kxtest_log.h"
#include "platform/stop_signals.h"
#include "texts/lang_text.h"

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

// Opens the port and prepares the connection; EXIT_READY when connected.
int connectBox(const CliOptions &options, TerminalPanel &panel, BoxConnection &box)
{
    if (options.useNet) {
        // Refused before the port opens: nothing is sent.
        if (const QString why = boxAddressRefusal(options.boxIp, options.pcIp, panel.localAddresses()); !why.isEmpty()) {
            panel.error(why);
            return EXIT_BAD_NETWORK;
        }
    }
    switch (box.connectBox()) {
    case BoxConnection::ConnectResult::Connected:
        return EXIT_READY;
    case BoxConnection::ConnectResult::PortFailed:
        return EXIT_PORT_UNUSABLE;   // the error box has said why
    case BoxConnection::ConnectResult::BadPcIp:
        panel.error(pcAddressRefusal(options.pcIp, panel.localAddresses()));
        break;
    case BoxConnection::ConnectResult::BadBoxIp:
        panel.error(QStringLiteral("morvaup-cli: --box-ip %1 is not a dotted-quad IPv4 address").arg(options.boxIp));
        break;
    case BoxConnection::ConnectResult::OtherBoxAnswers:
        panel.error(QStringLiteral("morvaup-cli: another Morvabox already answers at --box-ip %1; switch it off or give "
                                   "another --box-ip, or give --force to go on anyway").arg(options.boxIp));
        break;
    }
    box.comPort().close();
    return EXIT_BAD_NETWORK;
}

// The exit status for an interruption of the boot dialogue, or -1 for none.
int interruptionExit(const CliOptions &options, TerminalPanel &panel, BoxConnection::Interruption what)
{
    switch (what) {
    case BoxConnection::Interruption::None:
        return -1;
    case BoxConnection::Interruption::ProgramEnds:
        panel.error(QStringLiteral("morvaup-cli: the serial port %1 failed during the loader upload").arg(options.port));
        return EXIT_PORT_UNUSABLE;
    case BoxConnection::Interruption::PortLost:
        return EXIT_PORT_UNUSABLE;   // the error box has said why
    case BoxConnection::Interruption::BoxRestarted:
        panel.error(QStringLiteral("morvaup-cli: the box restarted during the loader upload"));
        return EXIT_NO_ANSWER;
    }
    return -1;
}

// The exit status for how the attach ended, or -1 while it has not.
int attachExit(TerminalPanel &panel, AttachOutcome outcome)
{
    switch (outcome) {
    case AttachOutcome::Pending:
        return -1;
    case AttachOutcome::Ready:
        return EXIT_READY;
    case AttachOutcome::PingFailed:
        // The status line said so on stdout; a script reads failures on stderr.
        panel.error(QStringLiteral("morvaup-cli: the box did not answer the Ping after the attach; "
                                   "switch it off and on and run again"));
        return EXIT_NO_ANSWER;
    case AttachOutcome::NoAnswer:
    case AttachOutcome::Stopped:
        panel.error(QStringLiteral("morvaup-cli: the box did not answer the attach or the Ping"));
        return EXIT_NO_ANSWER;
    case AttachOutcome::BindFailed:
        return EXIT_BAD_NETWORK;   // the error box has said why
    }
    return -1;
}

// Waits from Connect until the box is attached, or until that cannot happen.
// EXIT_READY leaves the connection attached for the commands that follow.
int waitForAttach(const CliOptions &options, TerminalPanel &panel, BoxConnection &box)
{
    QElapsedTimer clock;
    clock.start();
    qint64 recognisedAt = -1;
    for (;;) {
        if (const int code = stopExit(); code >= 0)
            return code;
        if (const int code = interruptionExit(options, panel, box.interruption()); code >= 0)
            return code;
        if (const int code = attachExit(panel, box.ctx()->io.attachOutcome); code >= 0)
            return code;
        if (box.bootStep() == 0 && clock.elapsed() > qint64(options.waitBoxSeconds) * 1000) {
            if (box.loaderWithoutBanner()) {
                panel.error(QStringLiteral("morvaup-cli: no boot banner on %1 within %2 s, but a flash-loader's discover "
                                           "frames: the box still runs its loader from an earlier run; switch it off "
                                           "and on, then run again").arg(options.port).arg(options.waitBoxSeconds));
                return EXIT_NO_BOX;
            }
            panel.error(QStringLiteral("morvaup-cli: no box was switched on within %1 s (no boot banner on %2); a box "
                                       "still running its flash-loader from an earlier run must be switched off and on")
                            .arg(options.waitBoxSeconds).arg(options.port));
            return EXIT_NO_BOX;
        }
        if (recognisedAt >= 0 && clock.elapsed() - recognisedAt > kBootLimitMs) {
            panel.error(QStringLiteral("morvaup-cli: the %1 stopped answering during the boot dialogue (step %2)")
                            .arg(box.modelName()).arg(box.bootStep()));
            return EXIT_NO_ANSWER;
        }
        if (recognisedAt < 0 && box.bootStep() > 0)
            recognisedAt = clock.elapsed();
        panel.waitForEvent(kPollMs);
    }
}

// One connection: connect, wait for the attach, then the command (the attach's
// own Ping is the ping command).
int run(const CliOptions &options)
{
    TerminalPanel panel(options);
    BoxConnection box(&panel);
    box.setOtherBoxChoice(options.force ? BoxConnection::OtherBoxChoice::GoOn : BoxConnection::OtherBoxChoice::Refuse);
    box.setProbeShownWithoutNetwork(false);
    panel.setContext(box.ctx());
    watchStopRequests(box, panel);
    int exitCode = connectBox(options, panel, box);
    if (exitCode == EXIT_READY)
        exitCode = waitForAttach(options, panel, box);
    if (exitCode == EXIT_READY)
        exitCode = runCommands(box, panel, options);
    if (box.connected())
        box.disconnectBox();
    // A run whose record is incomplete does not end as done.
    if (exitCode == EXIT_READY && !runLogFailure().isEmpty())
        exitCode = EXIT_FILE_ERROR;
    endStopWatch();
    return exitCode;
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
    DebugLevel = options.debugLevel;
    if (options.bench())
        return runBench(options);
    // The events of a lone run come with the bench's: until then, say so
    // rather than leave a script waiting for a file that never comes.
    if (!options.eventsFile.isEmpty()) {
        std::fputs("morvaup-cli: --events is not built yet for a lone run; run without it\n", stderr);
        return EXIT_BAD_ARGUMENTS;
    }
    const int ended = prepareRun(options);
    return ended >= 0 ? ended : run(options);
}
