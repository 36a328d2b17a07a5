// Backup of the 0x7C0000-byte OS area from the simulated box over loopback UDP:
//  1. our job against a plain POSIX loop that sends the same download request
//     and acknowledges the same data blocks from the same simulator, runs
//     taken in turns, best of each; the ratio is its time divided by ours
//     (the download alone, and our whole job with its CRC request and file);
//  2. the peak resident memory during our backup against the baseline after
//     the attach: the download buffer is one OS area, not several copies;
//  3. the download through a bench's relay: on a second simulator with its
//     trace on, the plain loop, a lone `morvaup-cli backup` and a bench of
//     that one box, runs taken in turns, best of each, each timed from the
//     box's trace (its download request in to its answer out): the relay
//     must make neither the lone run nor the bench slower than the plain loop.
#include "common/cli_timed.h"
#include "common/sim_box.h"
#include "common/sim_trace.h"

#include "jobs/backup_job.h"
#include "link/kxtest.h"
#include "texts/lang_text.h"

#include <QTemporaryDir>
#include <algorithm>
#include <vector>

namespace {
constexpr int kRuns = 7;   // runs of each loop, taken in turns: the best of each outlasts a busy machine
constexpr int kRelayRuns = 3;   // each of the three ways, in turns; a program's run takes seconds to attach
constexpr double kGoal = 0.9;   // plain loop's time / ours
const QString kDownloading = QStringLiteral("downloading image from box...");
const QString kCrc = QStringLiteral("calculating CRC32 on STB's flash...");

const char *goal(double ratio) { return ratio >= kGoal ? "met" : "not met"; }

// The plain loop's download of the OS area through `link` into `into`
// (sized to it): the box's answer, the byte count when it is whole.
int32_t plainDownload(bench::PlainUdpLink &link, const BoxInfo &info, std::vector<uint8_t> &into)
{
    const uint32_t size = uint32_t(info.KX_FLASHOSSIZE);
    return link.request(KX_OP_DOWNLOAD, bench::be32Pair(uint32_t(info.KX_FLASHBASE), size), [&](const uint8_t *f, int n) {
        const uint32_t at = (uint32_t(f[6]) << 24 | uint32_t(f[7]) << 16 | uint32_t(f[8]) << 8 | f[9]) - uint32_t(info.KX_FLASHBASE);
        const uint32_t count = uint32_t(f[12]) << 8 | f[13];
        if (at + count <= size && int(count) <= n - 15 && at + count <= into.size())
            std::memcpy(into.data() + at, f + 14, count);
    });
}

void throughRelay(const QTemporaryDir &dir)
{
    bench::SimBox b;
    const QString trace = dir.filePath("relay-trace.log");
    // KX4000: its loader takes UDP without echoes first, for morvaup-cli as for us.
    if (!b.start({"--model", "KX4000", "--trace", trace})) {
        std::printf("backup through the relay: the simulated box did not start\n");
        return;
    }
    std::vector<uint8_t> buffer;
    double plain = 1e9, lone = 1e9, relayed = 1e9;
    for (int run = 0; run < kRelayRuns; ++run) {
        qint64 from = bench::traceSize(trace);
        bool plainOk = b.connect(true);
        if (plainOk) {
            const BoxInfo info = b.box.boxInfo();
            buffer.resize(size_t(info.KX_FLASHOSSIZE));
            bench::PlainUdpLink link(b);
            plainOk = link.ok() && plainDownload(link, info, buffer) == info.KX_FLASHOSSIZE;
        }
        b.box.disconnectBox();
        const double p = bench::udpDownloadSeconds(bench::traceFrom(trace, from));
        from = bench::traceSize(trace);
        const bench::TimedCli l = bench::timedCli(bench::loneArgs(b.sim, true) << "backup" << dir.filePath("lone.img"),
                                                  bench::kRunLimitMs);
        const double ls = bench::udpDownloadSeconds(bench::traceFrom(trace, from));
        from = bench::traceSize(trace);
        const bench::TimedCli r = bench::runBench({&b.sim}, true, QStringLiteral("backup relayed.img"),
                                                  dir.filePath("relay.bench"), dir.filePath("relay.jsonl"));
        const double rs = bench::udpDownloadSeconds(bench::traceFrom(trace, from));
        if (!plainOk || l.run.code != 0 || r.run.code != 0 || p <= 0 || ls <= 0 || rs <= 0) {
            std::printf("backup through the relay: a run failed (plain loop %s, lone %s, through the relay %s)\n",
                        plainOk ? "ok" : "failed", qPrintable(bench::failureOf(l.run)), qPrintable(bench::failureOf(r.run)));
            return;
        }
        plain = std::min(plain, p);
        lone = std::min(lone, ls);
        relayed = std::min(relayed, rs);
    }
    const double mib = double(buffer.size()) / (1 << 20);
    std::printf("backup download of 0x%X bytes from a second simulator, timed from its trace, best of %d:\n",
                unsigned(buffer.size()), kRelayRuns);
    std::printf("  plain POSIX loop                      %6.3f s  (%5.1f MiB/s)\n", plain, mib / plain);
    std::printf("  morvaup-cli backup alone              %6.3f s  (%5.1f MiB/s)\n", lone, mib / lone);
    std::printf("  morvaup-cli bench, through the relay  %6.3f s  (%5.1f MiB/s)\n", relayed, mib / relayed);
    std::printf("  speed ratio (plain / ours): alone %.3f (goal >= %.1f: %s), through the relay %.3f (%s); "
                "relay / alone %.3f\n",
                plain / lone, kGoal, goal(plain / lone), plain / relayed, goal(plain / relayed), lone / relayed);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CurrentLanguage = QStringLiteral("ENG");
    bench::SimBox b;
    if (!b.attach({"--model", "KX210"}, true)) {
        std::printf("backup: the simulated box did not attach; build morvabox-sim or set MORVABOX_SIM\n");
        return 0;
    }
    const BoxInfo info = b.box.boxInfo();
    const uint32_t size = uint32_t(info.KX_FLASHOSSIZE);
    QTemporaryDir dir;

    std::vector<uint8_t> plainBuffer(size);   // the plain loop's, before the baseline: not ours to count
    const long baseline = bench::statusKiB("VmRSS");
    const bool peakReset = bench::resetPeakMemory();
    long peak = -1;

    double oursJob = 1e9, oursDownload = 1e9, plain = 1e9, oursCpu = 1e9, plainCpu = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto t0 = bench::Clock::now();
        const BackupResult r = doDownloadTo(b.box.ctx(), info, dir.filePath("backup.img")).code;
        const double job = bench::seconds(t0, bench::Clock::now());
        if (r != BackupResult::Saved) {
            std::printf("backup: our job ended with %d (%s)\n", int(r), qPrintable(b.panel.status));
            return 0;
        }
        if (run == 0)
            peak = bench::statusKiB("VmHWM");
        oursJob = std::min(oursJob, job);
        oursDownload = std::min(oursDownload, b.panel.between(kDownloading, kCrc));
        oursCpu = std::min(oursCpu, b.panel.cpuBetween(kDownloading, kCrc));

        bench::PlainUdpLink link(b);
        if (!link.ok()) {
            std::printf("backup: the plain loop could not bind %s\n", qPrintable(b.sim.pcIp));
            return 0;
        }
        const double c0 = bench::cpuSeconds();
        const auto p0 = bench::Clock::now();
        const int32_t answer = plainDownload(link, info, plainBuffer);
        const double p = bench::seconds(p0, bench::Clock::now());
        if (answer != int32_t(size)) {
            std::printf("backup: the plain loop got %d instead of %u\n", answer, size);
            return 0;
        }
        plain = std::min(plain, p);
        plainCpu = std::min(plainCpu, bench::cpuSeconds() - c0);
    }

    const double mib = double(size) / (1 << 20);
    std::printf("backup of 0x%X bytes over loopback UDP, best of %d:\n", size, kRuns);
    std::printf("  our download       %6.3f s  (%5.1f MiB/s)\n", oursDownload, mib / oursDownload);
    std::printf("  our whole job      %6.3f s  (download, local CRC, box CRC, file flushed to disk)\n", oursJob);
    std::printf("  plain POSIX loop   %6.3f s  (%5.1f MiB/s)\n", plain, mib / plain);
    std::printf("  speed ratio (plain / ours): download %.3f (goal >= %.1f: %s), whole job %.3f (%s)\n",
                plain / oursDownload, kGoal, goal(plain / oursDownload), plain / oursJob, goal(plain / oursJob));
    std::printf("  CPU of the download (steadier on a busy machine): ours %.3f s, plain %.3f s\n", oursCpu, plainCpu);
    if (peakReset && baseline > 0 && peak > 0)
        std::printf("peak resident memory during the backup: %ld KiB over the baseline of %ld KiB after the attach "
                    "= %.2f OS areas\n",
                    peak - baseline, baseline, double(peak - baseline) / (double(size) / 1024));
    else
        std::printf("peak resident memory: /proc/self/clear_refs or /proc/self/status not available here\n");
    b.box.disconnectBox();
    throughRelay(dir);
    return 0;
}
