#pragma once
// morvaup-cli run as a program by a benchmark (MORVAUP_CLI, as for the
// tests), alone or as a bench of simulated boxes: its wall time, and the CPU
// time of it and everything it started (a bench's runs of its boxes), from
// RUSAGE_CHILDREN around the run; the simulators a benchmark starts still run
// then, so they do not count.

#include "cli/cli_run.h"
#include "common/sim_process.h"

#include <vector>

#include <chrono>
#include <sys/resource.h>

namespace bench {

// The PC address of every network run: in the benchmark's own network
// namespace (scripts/bench.sh) its port 19288 is the benchmark's alone.
const QString kPcIp = QStringLiteral("127.0.0.1");
const QString kWaitBox = QStringLiteral("60");   // --wait-box: a loaded machine starts 8 simulators slowly
constexpr int kRunLimitMs = 600000;              // only ends a hung run: the longest (8 paced boxes) takes about 40 s

struct TimedCli {
    CliRun run;
    double seconds = 0;   // wall time, start to end
    double cpu = 0;       // user + system of the program and its children
};

inline double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline TimedCli timedCli(const QStringList &args, int limitMs)
{
    TimedCli t;
    const double cpu0 = childrenCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    t.run = runCli(args, limitMs);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = childrenCpuSeconds() - cpu0;
    return t;
}

// "exit 4: <its last line on stderr>" for a run that failed.
inline QString failureOf(const CliRun &r)
{
    const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
    return QStringLiteral("exit %1: %2").arg(r.code).arg(lines.isEmpty() ? QString() : lines.last());
}

// The options of a lone run of box `sim` (--yes), in network mode through kPcIp when `net`.
inline QStringList loneArgs(const SimProcess &sim, bool net)
{
    QStringList args{"--lang", "ENG", "--yes", "--wait-box", kWaitBox, "--port", sim.ptyPath};
    if (net)
        args << "--net" << "--pc-ip" << kPcIp << "--box-ip" << sim.boxIp;
    return args;
}

// One bench (--yes) of the boxes `sims`, each given `commands`, written to
// `benchFile` (their files are taken from its folder); events to `events`.
inline TimedCli runBench(const std::vector<const SimProcess *> &sims, bool net, const QString &commands,
                         const QString &benchFile, const QString &events)
{
    QByteArray text = "# slot port box-ip commands\n";
    for (size_t i = 0; i < sims.size(); ++i)
        text += QStringLiteral("box%1 %2 %3 %4\n")
                    .arg(i + 1)
                    .arg(sims[i]->ptyPath, net ? sims[i]->boxIp : QStringLiteral("-"), commands)
                    .toUtf8();
    writeFile(benchFile, text);
    QStringList args{"--lang", "ENG", "--yes", "--wait-box", kWaitBox, "--events", events};
    if (net)
        args << "--pc-ip" << kPcIp;
    return timedCli(args << "bench" << benchFile, kRunLimitMs);
}

} // namespace bench
