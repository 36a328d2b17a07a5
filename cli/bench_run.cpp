/*
 * Runs the bench command up to the hand-over to the supervisor. The file is read and then checked
 * together with the options, and a refusal ends the run with its exit code before any socket or
 * file is opened. With --check the run ends there, listing the slots that passed. Otherwise the
 * relay (only when some line is networked) and the events file are opened, in that order, and
 * superviseBench runs the boxes.
 */
#include "cli/bench_run.h"

#include "cli/bench_checks.h"
#include "cli/bench_relay.h"
#include "cli/bench_supervisor.h"
#include "cli/cli_texts.h"
#include "cli/event_log.h"
#include "front/exit_codes.h"

#include <algorithm>
#include <cstdio>

namespace {

void print(std::FILE *to, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), to);
    std::fflush(to);
}

} // namespace

int runBench(const CliOptions &options)
{
    BenchFile file;
    QList<BenchLine> run;
    QString question;
    // checkBench runs only on a file that was read; it may also leave a question, printed on the
    // human output before the refusal itself.
    Refusal refusal = readBenchFile(options.benchFile, &file);
    if (!refusal.refused())
        refusal = checkBench(options, file, &run, &question);
    if (refusal.refused()) {
        if (!question.isEmpty())
            print(humanOutput(options), question);
        print(stderr, refusal.message);
        return refusal.exitCode;
    }
    QStringList slotNames;
    for (const BenchLine &line : run)
        slotNames << line.slot;
    if (options.check) {
        print(humanOutput(options), LangText(225, QStringLiteral("%1: every check passed for %2 box(es): %3"))
                                        .arg(options.benchFile).arg(run.size()).arg(slotNames.join(QLatin1String(", "))));
        return EXIT_READY;
    }
    // The one PC address of every box in network mode, held from here to the end.
    BenchRelay relay;
    QString reason;
    if (std::any_of(run.begin(), run.end(), [](const BenchLine &line) { return line.networked(); })
        && !relay.open(options.pcIp, &reason)) {
        const Refusal refused = pcPortRefusal(options.pcIp, reason);
        print(stderr, refused.message);
        return refused.exitCode;
    }
    EventLog events;
    if (!options.eventsFile.isEmpty() && !events.open(options.eventsFile, &reason)) {
        print(stderr, QStringLiteral("morvaup-cli: ") + eventsFileUnwritableText(options.eventsFile, reason));
        return EXIT_FILE_ERROR;
    }
    return superviseBench(options, run, events, relay);
}
