// The incremental flash against the full flash, in one run on the simulated
// KX210 paced like a serial line at 921600 baud: a full flash of an image of
// the whole OS area, then the incremental flash with one block of the image
// changed, then with nothing changed. Each job is timed from its first
// request to the box's last answer, both from the simulator's trace, so the
// boot and the attach (the same for all three) do not count.
#include "boot/boot_rig.h"

#include "jobs/flash_job.h"
#include "jobs/incremental_flash.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTime>
#include <cstdio>

namespace {

constexpr int kImageSize = 0x7C0000;
constexpr int kChangedBlockAt = 0x3A0000;   // one block in the middle of the image
const char kBaud[] = "921600";
constexpr double kGoalOneBlock = 20.0;      // at least this many times faster than the full flash
constexpr double kGoalUnchangedS = 2.0;     // an unchanged image confirmed in less

// Milliseconds since midnight of a trace line's "hh:mm:ss.zzz" stamp; -1 when it has none.
int stampMs(const QString &line)
{
    const QTime t = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

// From the first request in the trace piece to the last answer the box sent.
double jobSeconds(const QString &trace)
{
    int first = -1, last = -1;
    for (const QString &line : trace.split('\n')) {
        if (first < 0 && line.contains(QLatin1String(" in ")))
            first = stampMs(line);
        if (line.contains(QLatin1String(" out ")) && line.contains(QLatin1String(" op=3 ")))
            last = stampMs(line);
    }
    if (first < 0 || last < 0)
        return -1;
    return (last - first + (last < first ? 86400000 : 0)) / 1000.0;
}

QByteArray benchImage()
{
    QByteArray image(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i)
        image[i] = char((i * 11 + i / 65536) | 1);   // no jffs2 magic: no erase after the copy
    return image;
}

struct Job {
    const char *name;
    FlashResult result;
    double seconds;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MORVABOX_SIM"))
        qputenv("MORVABOX_SIM", MORVABOX_SIM_BUILT);
    DebugLevel = 0;
    BootRig rig;
    SimProcess sim;
    QString path, why;
    if (!SimProcess::available(&path, &why)) {
        std::printf("  skipped: %s\n", qPrintable(why));
        return 0;
    }
    const QStringList args{"--model", "KX210", "--baud", kBaud, "--trace", rig.tracePath(),
                           "--flash-file", rig.dir.filePath("flash.bin")};
    if (!sim.start(path, args, &why)) {
        std::printf("  cannot start the simulator: %s\n", qPrintable(why));
        return 1;
    }
    rig.panel.port = sim.ptyPath;
    if (rig.box.connectBox() != BoxConnection::ConnectResult::Connected || !rig.attached()) {
        std::printf("  the simulated box did not attach\n");
        return 1;
    }

    QByteArray image = benchImage();
    auto timed = [&](const char *name, bool incremental) {
        const qsizetype from = rig.trace().size();
        const FlashResult r = incremental ? doIncrementalFlashImage(rig.box.ctx(), rig.box.boxInfo(), image).code
                                          : doFlashImage(rig.box.ctx(), rig.box.boxInfo(), image).code;
        return Job{name, r, jobSeconds(rig.trace().mid(from))};
    };
    std::printf("  KX210 paced at %s baud, image of 0x%X bytes (%d blocks)\n", kBaud, kImageSize,
                kImageSize / rig.box.boxInfo().KX_BLOCKSIZE);
    std::fflush(stdout);
    Job jobs[3];
    jobs[0] = timed("full flash", false);
    image[kChangedBlockAt + 5] = char(~image[kChangedBlockAt + 5]);
    jobs[1] = timed("incremental, one block changed", true);
    jobs[2] = timed("incremental, nothing changed", true);
    rig.box.disconnectBox();
    sim.stop();

    for (const Job &j : jobs)
        std::printf("  %-32s %8.2f s  %s\n", j.name, j.seconds, j.result == FlashResult::Done ? "done" : "FAILED");
    const bool measured = jobs[0].seconds > 0 && jobs[1].seconds > 0 && jobs[2].seconds > 0;
    if (!measured) {
        std::printf("  no times in the trace\n");
        return 1;
    }
    const double oneBlock = jobs[0].seconds / jobs[1].seconds;
    const double unchanged = jobs[0].seconds / jobs[2].seconds;
    std::printf("  one block changed: %.1fx faster than the full flash (goal at least %.0fx) %s\n", oneBlock,
                kGoalOneBlock, oneBlock >= kGoalOneBlock ? "met" : "MISSED");
    std::printf("  nothing changed:   %.1fx faster, confirmed in %.2f s (goal under %.0f s) %s\n", unchanged,
                jobs[2].seconds, kGoalUnchangedS, jobs[2].seconds < kGoalUnchangedS ? "met" : "MISSED");
    return 0;
}
