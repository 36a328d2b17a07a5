#include "cli/bench_run.h"

#include "cli/bench_checks.h"
#include "cli/event_log.h"
#include "front/exit_codes.h"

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
        print(humanOutput(options), QStringLiteral("%1: every check passed for %2 box(es): %3")
                                        .arg(options.benchFile).arg(run.size()).arg(slotNames.join(QLatin1String(", "))));
        return EXIT_READY;
    }
    // The supervisor that runs one child per box starts here.
    print(stderr, QStringLiteral("morvaup-cli: %1 passed its checks, but running the boxes of a bench is not built yet; "
                                 "bench --check runs the checks alone, and each box can be run by itself")
                      .arg(options.benchFile));
    return EXIT_BAD_ARGUMENTS;
}
