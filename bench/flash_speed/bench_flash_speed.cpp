// Flash figures against the simulated box:
//  1. a 256 KiB image over a serial line paced at 115200 baud: the time from
//     the first upload frame to the RAM CRC request (the simulator's trace)
//     against the line's limit for the same frames (1039 bytes out and 11
//     back per chunk at 11520 bytes/s), and the CPU seconds per MiB uploaded;
//  2. a 0x7C0000-byte image over loopback UDP: our upload against a plain
//     POSIX stop-and-wait loop sending the same upload frames to the same
//     simulator, runs taken in turns, best of each; the ratio is its time
//     divided by ours.
#include "common/sim_box.h"

#include "jobs/flash_job.h"
#include "link/kxtest.h"
#include "texts/lang_text.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <algorithm>

namespace {
constexpr int kChunk = 1024;
constexpr double kLineBytesPerSecond = 11520.0;      // 115200 baud, 10 bit times per byte
constexpr int kBytesPerChunk = (kChunk + 15) + 11;   // upload frame out, acknowledgement back
constexpr int kPacedImage = 256 * 1024;
constexpr int kNetRuns = 2;                          // runs of each loop, taken in turns
constexpr double kSettleS = 0.1;                     // the job's pause between the upload and the CRC request
const QString kUploading = QStringLiteral("Uploading file to box...");
const QString kRamCrc = QStringLiteral("calculating CRC32 on STB...");

QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 1024) | 1);   // no jffs2 magic: no erase question
    return bytes;
}

// Milliseconds of the day of the first trace line matching `pattern` at or after `from`.
double traceMs(const QString &trace, const QString &pattern, qsizetype from, qsizetype *at)
{
    const QRegularExpression re(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) ") + pattern,
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(trace, from);
    if (!m.hasMatch())
        return -1;
    *at = m.capturedStart();
    return QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay();
}

void pacedSerial()
{
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace.log"));
    bench::SimBox b;
    if (!b.attach({"--model", "KX210", "--baud", "115200", "--trace", tracePath}, false)) {
        std::printf("paced serial: the simulated box did not attach\n");
        return;
    }
    b.panel.answers = {false};
    const FlashResult r = doFlashImage(b.box.ctx(), b.box.boxInfo(), image(kPacedImage));
    b.box.disconnectBox();
    QFile f(tracePath);
    f.open(QIODevice::ReadOnly);
    const QString trace = QString::fromLatin1(f.readAll());
    qsizetype first = 0, crc = 0;
    const double upload = traceMs(trace, QStringLiteral("in serial op=5 "), 0, &first);
    const double crcAt = traceMs(trace, QStringLiteral("in serial op=7 "), first, &crc);
    if (r != FlashResult::Done || upload < 0 || crcAt < 0) {
        std::printf("paced serial: the flash ended with %d, trace incomplete\n", int(r));
        return;
    }
    const int chunks = (kPacedImage + kChunk - 1) / kChunk;
    const double ours = (crcAt - upload) / 1000.0;
    const double limit = chunks * kBytesPerChunk / kLineBytesPerSecond;
    const double cpu = b.panel.cpuBetween(kUploading, kRamCrc);
    std::printf("serial flash of %d KiB at a paced 115200 baud:\n", kPacedImage / 1024);
    std::printf("  first upload frame to RAM CRC request %6.2f s, line limit %6.2f s: ratio %.3f (must be <= 1.05, goal 1.02)\n",
                ours, limit, ours / limit);
    std::printf("  CPU %.2f s for the upload = %.2f CPU s per MiB\n", cpu, cpu / (double(kPacedImage) / (1 << 20)));
}

void network()
{
    bench::SimBox b;
    if (!b.attach({"--model", "KX210"}, true)) {
        std::printf("network flash: the simulated box did not attach\n");
        return;
    }
    const BoxInfo info = b.box.boxInfo();
    const QByteArray bytes = image(info.KX_FLASHOSSIZE);
    double ours = 1e9, plain = 1e9;
    for (int run = 0; run < kNetRuns; ++run) {
        const FlashResult r = doFlashImage(b.box.ctx(), info, bytes);
        if (r != FlashResult::Done) {
            std::printf("network flash: our job ended with %d (%s)\n", int(r), qPrintable(b.panel.status));
            return;
        }
        ours = std::min(ours, b.panel.between(kUploading, kRamCrc) - kSettleS);

        bench::PlainUdpLink link(b);
        const auto t0 = bench::Clock::now();
        for (int at = 0; at < bytes.size(); at += kChunk) {
            const int n = std::min(kChunk, int(bytes.size()) - at);
            Bytes payload = bench::be32Pair(uint32_t(info.KX_RAMBUFFER + at), uint32_t(n));
            payload.insert(payload.end(), bytes.constData() + at, bytes.constData() + at + n);
            if (link.request(KX_OP_UPLOAD, payload, [](const uint8_t *, int) {}) < 0) {
                std::printf("network flash: the plain loop's upload at 0x%X was refused\n", at);
                return;
            }
        }
        plain = std::min(plain, bench::seconds(t0, bench::Clock::now()));
    }
    b.box.disconnectBox();
    const double mib = double(bytes.size()) / (1 << 20);
    std::printf("network flash of 0x%X bytes over loopback UDP, upload, best of %d:\n", int(bytes.size()), kNetRuns);
    std::printf("  ours %6.3f s (%5.1f MiB/s), plain POSIX stop-and-wait %6.3f s (%5.1f MiB/s): speed ratio %.3f (goal >= 0.9)\n",
                ours, mib / ours, plain, mib / plain, plain / ours);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CurrentLanguage = QStringLiteral("ENG");
    DebugLevel = 0;
    network();
    pacedSerial();
    return 0;
}
