// A bench of many boxes against simulated boxes, morvaup-cli run as a program
// as a service bench runs it:
//  1. 8 boxes on pseudo-terminals paced like 115200-baud lines, each flashed
//     with 256 KiB by one `bench`, against the first of them flashed alone
//     (a paced line takes the same time for every box, and a lone serial run
//     takes half a minute): the bench's wall time over the lone run's;
//  2. 8 boxes in network mode through one PC address (127.0.0.1), each
//     flashed with a whole OS area (0x7C0000 bytes), against the same 8 boxes
//     flashed one at a time: the bench's wall time over the slowest lone run's;
//  3. the relay's cost: the upload of a network flash through a bench of one
//     box against a lone run on the same simulator, runs taken in turns, best
//     of each, both timed from the box's trace;
//  and the CPU seconds per box of the benches (the bench's own share
//  included) and of the lone runs.
// scripts/bench.sh runs it in a network namespace of its own where it can,
// so 127.0.0.1:19288 is this benchmark's alone.
#include "common/cli_timed.h"
#include "common/sim_trace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBoxes = 8;
constexpr qint64 kSerialImage = 256 * 1024;
constexpr qint64 kNetImage = 0x7C0000;   // the OS area of a KX4000
constexpr int kChunk = 1024;             // bytes per upload request
constexpr double kGoalTogether = 1.10;   // a bench of N boxes in at most this many times the time of one
constexpr double kGoalRelay = 0.9;       // a flash through the relay at least this share of a lone run's speed
constexpr int kRelayRuns = 3;            // runs of each way, taken in turns: the best of each outlasts a busy machine

const char *goal(bool met) { return met ? "met" : "not met"; }

// Simulated boxes as processes, each on a loopback address of its own, and
// the files of a run in a folder of their own.
struct Boxes {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimProcess>> sims;

    bool start(int count, const QStringList &args)
    {
        QString path, why;
        if (!SimProcess::available(&path, &why)) {
            std::printf("  skipped: %s\n", qPrintable(why));
            return false;
        }
        for (int i = 0; i < count; ++i) {
            sims.push_back(std::make_unique<SimProcess>());
            if (!sims.back()->start(path, args, &why)) {
                std::printf("  cannot start the simulator: %s\n", qPrintable(why));
                return false;
            }
        }
        return true;
    }
    QString file(const QString &name) const { return dir.filePath(name); }
};

// Runs `commands` on every box of `boxes` in one bench; the events go to `events`.
bench::TimedCli runBench(const Boxes &boxes, bool net, const QString &commands, const QString &events)
{
    std::vector<const SimProcess *> sims;
    for (const auto &sim : boxes.sims)
        sims.push_back(sim.get());
    const QString benchFile = events.left(events.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".bench");
    return bench::runBench(sims, net, commands, benchFile, events);
}

// The longest `seconds` of the box-end events in `events`.
double slowestBoxEnd(const QString &events)
{
    QFile f(events);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double slowest = -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (e.value(QLatin1String("event")).toString() == QLatin1String("box-end"))
            slowest = std::max(slowest, e.value(QLatin1String("seconds")).toDouble());
    }
    return slowest;
}

void printTogether(const char *what, double lone, const char *loneIs, const bench::TimedCli &together, double slowestInBench,
                   double cpuPerLone)
{
    const double ratio = together.seconds / lone;
    std::printf("%s:\n", what);
    std::printf("  %s %7.2f s; the bench of %d %7.2f s (its slowest box %.2f s)\n", loneIs, lone, kBoxes, together.seconds,
                slowestInBench);
    std::printf("  bench / lone %.3f (goal <= %.2f: %s)\n", ratio, kGoalTogether, goal(ratio <= kGoalTogether));
    std::printf("  CPU per box: in the bench %.3f s (the bench's own share included), alone %.3f s\n",
                together.cpu / kBoxes, cpuPerLone);
}

void serialBoxes()
{
    Boxes boxes;
    if (!boxes.start(kBoxes, {"--model", "KX210", "--baud", "115200"}))
        return;
    const QString image = boxes.file(QStringLiteral("serial.img"));
    writeFile(image, testImage(kSerialImage));
    const bench::TimedCli lone = bench::timedCli(bench::loneArgs(*boxes.sims[0], false) << "flash" << image, bench::kRunLimitMs);
    if (lone.run.code != 0) {
        std::printf("serial: the lone run failed (%s)\n", qPrintable(bench::failureOf(lone.run)));
        return;
    }
    const QString events = boxes.file(QStringLiteral("serial.jsonl"));
    const bench::TimedCli together = runBench(boxes, false, QStringLiteral("flash serial.img"), events);
    if (together.run.code != 0) {
        std::printf("serial: the bench failed (%s)\n", qPrintable(bench::failureOf(together.run)));
        return;
    }
    printTogether("8 boxes on serial lines paced at 115200 baud, 256 KiB flashed on each", lone.seconds,
                  "the first box alone", together, slowestBoxEnd(events), lone.cpu);
}

void networkBoxes()
{
    Boxes boxes;
    // KX4000: its loader takes UDP without echoes first.
    if (!boxes.start(kBoxes, {"--model", "KX4000"}))
        return;
    const QString image = boxes.file(QStringLiteral("os.img"));
    writeFile(image, testImage(kNetImage));
    double slowest = 0, cpu = 0;
    for (const auto &sim : boxes.sims) {
        const bench::TimedCli lone = bench::timedCli(bench::loneArgs(*sim, true) << "flash" << image, bench::kRunLimitMs);
        if (lone.run.code != 0) {
            std::printf("network: a lone run failed (%s)\n", qPrintable(bench::failureOf(lone.run)));
            return;
        }
        slowest = std::max(slowest, lone.seconds);
        cpu += lone.cpu;
    }
    const QString events = boxes.file(QStringLiteral("net.jsonl"));
    const bench::TimedCli together = runBench(boxes, true, QStringLiteral("flash os.img"), events);
    if (together.run.code != 0) {
        std::printf("network: the bench failed (%s)\n", qPrintable(bench::failureOf(together.run)));
        return;
    }
    printTogether("8 boxes in network mode through one PC address, 0x7C0000 bytes flashed on each", slowest,
                  "the slowest of the 8 run one at a time", together, slowestBoxEnd(events), cpu / kBoxes);
}

void relayCost()
{
    Boxes boxes;
    const QString trace = boxes.file(QStringLiteral("trace.log"));
    if (!boxes.start(1, {"--model", "KX4000", "--trace", trace}))
        return;
    const SimProcess &sim = *boxes.sims[0];
    const QString image = boxes.file(QStringLiteral("os.img"));
    writeFile(image, testImage(kNetImage));
    double lone = 1e9, relayed = 1e9;
    for (int run = 0; run < kRelayRuns; ++run) {
        qint64 from = bench::traceSize(trace);
        const bench::TimedCli l = bench::timedCli(bench::loneArgs(sim, true) << "flash" << image, bench::kRunLimitMs);
        const double loneUpload = bench::udpUploadSeconds(bench::traceFrom(trace, from));
        from = bench::traceSize(trace);
        const bench::TimedCli r = runBench(boxes, true, QStringLiteral("flash os.img"),
                                           boxes.file(QStringLiteral("relay-%1.jsonl").arg(run)));
        const double relayUpload = bench::udpUploadSeconds(bench::traceFrom(trace, from));
        if (l.run.code != 0 || r.run.code != 0 || loneUpload <= 0 || relayUpload <= 0) {
            std::printf("relay: a run failed (lone %s, through the relay %s)\n", qPrintable(bench::failureOf(l.run)),
                        qPrintable(bench::failureOf(r.run)));
            return;
        }
        lone = std::min(lone, loneUpload);
        relayed = std::min(relayed, relayUpload);
    }
    const double mib = double(kNetImage) / (1 << 20), ratio = lone / relayed;
    const int requests = int((kNetImage + kChunk - 1) / kChunk);
    std::printf("network flash of 0x%X bytes through the bench's relay against a lone run, the same simulator, "
                "upload from the box's trace, best of %d:\n", int(kNetImage), kRelayRuns);
    std::printf("  lone %6.3f s (%5.1f MiB/s), through the relay %6.3f s (%5.1f MiB/s): %+.1f us per request\n", lone,
                mib / lone, relayed, mib / relayed, (relayed - lone) * 1e6 / requests);
    std::printf("  relay speed / lone speed %.3f (goal >= %.2f: %s)\n", ratio, kGoalRelay, goal(ratio >= kGoalRelay));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MORVABOX_SIM"))
        qputenv("MORVABOX_SIM", MORVABOX_SIM_BUILT);
    relayCost();
    networkBoxes();
    serialBoxes();
    return 0;
}
