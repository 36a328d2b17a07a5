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
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr int kChunk = 1024;
constexpr double kLineBytesPerSecond = 11520.0;      // 115200 baud, 10 bit times per byte
constexpr int kBytesPerChunk = (kChunk + 15) + 11;   // upload frame out, acknowledgement back
constexpr int kPacedImage = 256 * 1024;
constexpr int kNetRuns = 3;                          // runs of each loop, taken in turns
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

// Mean milliseconds per chunk from each upload frame's arrival to the box's
// acknowledgement, and from that acknowledgement to the next frame's arrival
// (the next frame's own line time, plus the PC's turnaround).
void chunkGaps(const QString &trace, qsizetype from, qsizetype to, double *boxMs, double *nextMs)
{
    const QRegularExpression re(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (in serial op=5|out serial op=3) "),
                                QRegularExpression::MultilineOption);
    double lastIn = -1, lastAck = -1, box = 0, next = 0;
    int boxN = 0, nextN = 0;
    for (auto it = re.globalMatch(trace.mid(from, to - from)); it.hasNext();) {
        const auto m = it.next();
        const double t = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay();
        if (m.captured(2).startsWith(QLatin1String("in"))) {
            if (lastAck >= 0) {
                next += t - lastAck;
                ++nextN;
            }
            lastIn = t;
        } else if (lastIn >= 0) {
            box += t - lastIn;
            ++boxN;
            lastAck = t;
        }
    }
    *boxMs = boxN ? box / boxN : -1;
    *nextMs = nextN ? next / nextN : -1;
}

// The same upload frames written by a plain blocking loop on a second
// descriptor of the same line, each waiting for its acknowledgement, while
// our port sits idle (no events are processed). Returns false when an
// acknowledgement does not come.
bool plainSerialUpload(bench::SimBox &b, const QByteArray &bytes, int32_t ram)
{
    const int fd = ::open(b.sim.ptyPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    kx_context *ctx = b.box.ctx();
    uint8_t seq = ctx->seq_out;
    bool ok = true;
    Bytes stream;
    for (int at = 0; ok && at < bytes.size(); at += kChunk) {
        const int n = std::min(kChunk, int(bytes.size()) - at);
        Bytes payload = bench::be32Pair(uint32_t(ram + at), uint32_t(n));
        payload.insert(payload.end(), bytes.constData() + at, bytes.constData() + at + n);
        const Bytes frame = peerFrame(KX_OP_UPLOAD, ++seq, payload);
        ok = ::write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
        for (bool acked = false; ok && !acked;) {
            pollfd p{fd, POLLIN, 0};
            uint8_t buf[256];
            ssize_t got = 0;
            ok = ::poll(&p, 1, 2000) > 0 && (got = ::read(fd, buf, sizeof buf)) > 0;
            stream.insert(stream.end(), buf, buf + std::max<ssize_t>(got, 0));
            while (stream.size() >= 11) {
                if (stream[0] != 0x4B || stream[1] != 0x58) {
                    stream.erase(stream.begin());
                    continue;
                }
                acked = acked || (stream[4] == KX_OP_ACK && stream[5] == seq);
                stream.erase(stream.begin(), stream.begin() + std::min<size_t>(stream.size(), size_t(stream[2]) << 8 | stream[3]));
            }
        }
    }
    ::close(fd);
    ctx->seq_out = ctx->seq_acked = seq;
    return ok;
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
    const QByteArray bytes = image(kPacedImage);
    const FlashResult r = doFlashImage(b.box.ctx(), b.box.boxInfo(), bytes).code;
    QFile f(tracePath);
    f.open(QIODevice::ReadOnly);
    const qsizetype plainFrom = f.size();
    const bool plainOk = r == FlashResult::Done && plainSerialUpload(b, bytes, b.box.boxInfo().KX_RAMBUFFER);
    b.box.disconnectBox();
    f.seek(0);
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
    double boxMs = 0, nextMs = 0;
    chunkGaps(trace, first, crc, &boxMs, &nextMs);
    std::printf("  per chunk: frame in to acknowledgement out %.2f ms; acknowledgement out to the next frame in %.2f ms "
                "(the line alone: %.2f ms)\n",
                boxMs, nextMs, (kChunk + 15 + 11) * 1000.0 / kLineBytesPerSecond);
    if (plainOk) {
        const double oursNextMs = nextMs;
        chunkGaps(trace, plainFrom, trace.size(), &boxMs, &nextMs);
        std::printf("  the same frames from a plain blocking loop on the same line: acknowledgement out to the next "
                    "frame in %.2f ms; ours / plain per chunk %.3f\n", nextMs, oursNextMs / nextMs);
    }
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
        const FlashResult r = doFlashImage(b.box.ctx(), info, bytes).code;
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
