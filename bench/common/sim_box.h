#pragma once
// Shared by the job benchmarks: the simulated box as a process, attached
// through the core library as the window would attach it; a panel that
// notes when each operator line appeared; the link handed over to a plain
// POSIX UDP socket for a side-by-side loop against the same simulator; and
// the process's resident memory.

#include "boot/connection.h"
#include "common/link_peer.h"
#include "common/recorder_panel.h"
#include "common/sim_process.h"
#include "jobs/ping_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr int kAttachWaitMs = 60000;   // power-on to attached; a paced line takes ~5 s for the loader

inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts the peak-resident-memory count afresh from now.
inline bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The recorder, plus the time and the CPU time at which each operator line appeared last.
class TimedPanel : public RecorderPanel {
public:
    QMap<QString, Clock::time_point> lineAt;
    QMap<QString, double> cpuAt;
    void AddLogLine(const QString &t) override
    {
        lineAt[t] = Clock::now();
        cpuAt[t] = cpuSeconds();
        RecorderPanel::AddLogLine(t);
    }
    double between(const QString &a, const QString &b) const { return seconds(lineAt.value(a), lineAt.value(b)); }
    double cpuBetween(const QString &a, const QString &b) const { return cpuAt.value(b) - cpuAt.value(a); }
};

struct SimBox {
    SimProcess sim;
    TimedPanel panel;
    BoxConnection box{&panel};

    // The simulator's path: MORVABOX_SIM, or the one built next to the benchmarks.
    static QString simPath()
    {
        const QString env = qEnvironmentVariable("MORVABOX_SIM");
        return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/morvabox-sim") : env;
    }

    bool attach(const QStringList &simArgs, bool net) { return start(simArgs) && connect(net); }

    bool start(const QStringList &simArgs)
    {
        QString why;
        if (!sim.start(simPath(), simArgs, &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
        return true;
    }

    // Attaches the started simulator, again after a disconnectBox() too
    // (closing the port switches the simulated box off).
    bool connect(bool net)
    {
        panel.status.clear();
        panel.onPing = [this] { doPingJob(box.ctx()); };
        panel.port = sim.ptyPath;
        if (net) {
            panel.useNet = true;
            panel.addresses = {sim.pcIp};
            panel.pcIp = sim.pcIp;
            panel.boxIp = sim.boxIp;
        }
        if (box.connectBox() != BoxConnection::ConnectResult::Connected)
            return false;
        QElapsedTimer t;
        t.start();
        const QString ready = QStringLiteral("Box attached and ready");
        while (panel.status != ready && t.elapsed() < kAttachWaitMs)
            panel.waitForEvent(50);
        return panel.status == ready;
    }
};

// The box's UDP link taken over by a plain socket: our socket released, a
// POSIX one bound to the same address, frames built by hand. give_back()
// hands the link to the library again with the sequence numbers moved on.
class PlainUdpLink {
public:
    explicit PlainUdpLink(SimBox &b) : m_box(b)
    {
        m_box.box.udp().setBound(false);
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in pc = address(m_box.sim.pcIp, KX_PORT);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&pc), sizeof pc) == 0;
        m_to = address(m_box.sim.boxIp, m_box.sim.udpPort);
        m_seqOut = m_box.box.ctx()->seq_out;
        m_seqIn = m_box.box.ctx()->seq_in;
    }
    ~PlainUdpLink() { giveBack(); }
    bool ok() const { return m_ok; }

    // Sends a request with the next sequence number and waits for its
    // answer, acknowledging the box's data blocks with 0 on the way
    // (`onBlock` sees each). Returns the answer; INT32_MIN when none came.
    template <typename OnBlock>
    int32_t request(uint8_t opcode, const Bytes &payload, OnBlock onBlock)
    {
        const Bytes frame = peerFrame(opcode, ++m_seqOut, payload);
        ::sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&m_to), sizeof m_to);
        uint8_t buf[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, kSilenceMs) <= 0)
                return INT32_MIN;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n < 11)
                continue;
            const int32_t value = int32_t(uint32_t(buf[6]) << 24 | uint32_t(buf[7]) << 16 | uint32_t(buf[8]) << 8 | buf[9]);
            if (buf[4] == KX_OP_ACK && buf[5] == m_seqOut)
                return value;
            if (buf[4] == KX_OP_UPLOAD) {
                onBlock(buf, int(n));
                const Bytes ack = peerAck(buf[5], 0);
                ::sendto(m_fd, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr *>(&m_to), sizeof m_to);
                m_seqIn = uint8_t(buf[5] + 1);
            }
        }
    }

    void giveBack()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
        kx_context *ctx = m_box.box.ctx();
        ctx->seq_out = ctx->seq_acked = m_seqOut;
        ctx->seq_in = m_seqIn;
        m_box.box.udp().setBound(true);
    }

private:
    static constexpr int kSilenceMs = 2000;   // a box that stays silent this long has given up
    static sockaddr_in address(const QString &ip, int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr);
        return a;
    }
    SimBox &m_box;
    int m_fd = -1;
    bool m_ok = false;
    sockaddr_in m_to{};
    uint8_t m_seqOut = 0, m_seqIn = 0;
};

inline Bytes be32Pair(uint32_t a, uint32_t b)
{
    return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
            uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
}

} // namespace bench
