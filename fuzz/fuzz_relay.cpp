// The relay of a bench's one PC address: two boxes and their runs, and
// strangers on the loopback network. The input is a list of sends (from a
// box, from a stranger at any 127.0.0.x and port, or from a run with any
// header); after each, every datagram that arrives somewhere must be one
// the relay may pass there (a box's datagram to its own run only, a run's
// to its own box only, from the PC address's port 19288), every stranger's
// datagram is counted and dropped, and at the end every datagram that had
// to arrive has arrived: nothing a stranger sends stalls a box. Loopback
// only, inside the namespace make fuzz runs in.
#include "cli/bench_relay.h"
#include "fuzz_support.h"
#include "link/kxtest.h"
#include "platform/udp_relay_header.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPc = 0x7F000001;                              // 127.0.0.1, the bench's PC address
constexpr uint32_t kBoxAddress[2] = {0x7F000002, 0x7F000003};     // 127.0.0.2 and .3
constexpr size_t kPayloadMax = 1024;
// Loopback delivers at once; the rounds only give the event loop its turns.
constexpr int kPumpRounds = 200;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

sockaddr_in address(uint32_t ipv4, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ipv4);
    return a;
}

int boundSocket(uint32_t ipv4, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    check(fd >= 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at = address(ipv4, port);
    check(::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0);
    return fd;
}

void sendTo(int fd, uint32_t ipv4, uint16_t port, const Bytes &datagram)
{
    sockaddr_in to = address(ipv4, port);
    check(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
          == ssize_t(datagram.size()));
}

struct Bench {
    BenchRelay relay;
    uint16_t relayPort[2] = {};   // where each box's run sends
    int run[2] = {};              // each box's run, on 127.0.0.1
    int box[2] = {};              // each box, on its address and port 19288
    std::deque<Bytes> dueAtRun[2];   // datagrams (with the relay's header) still to arrive
    std::deque<Bytes> dueAtBox[2];

    Bench()
    {
        QString error;
        check(relay.open(QStringLiteral("127.0.0.1"), &error));
        for (int i = 0; i < 2; ++i) {
            const QString ip = QStringLiteral("127.0.0.%1").arg(2 + i);
            relayPort[i] = relay.addBox(ip, &error);
            check(relayPort[i] != 0);
            run[i] = boundSocket(kPc, 0);
            box[i] = boundSocket(kBoxAddress[i], KX_PORT);
            sendTo(run[i], kPc, relayPort[i], Bytes(udp_relay::kHeaderBytes, 0));   // where the run listens
        }
        pump();
    }

    static void pump()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Every datagram waiting at the runs and boxes must be one that was due there, in order.
    void takeArrivals()
    {
        uint8_t buffer[kPayloadMax + 64];
        for (int i = 0; i < 2; ++i) {
            for (;;) {
                const ssize_t n = ::recv(run[i], buffer, sizeof buffer, 0);
                if (n < 0)
                    break;
                check(!dueAtRun[i].empty() && dueAtRun[i].front() == Bytes(buffer, buffer + n));
                dueAtRun[i].pop_front();
            }
            for (;;) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(box[i], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
                if (n < 0)
                    break;
                check(ntohl(from.sin_addr.s_addr) == kPc && ntohs(from.sin_port) == KX_PORT);
                check(!dueAtBox[i].empty() && dueAtBox[i].front() == Bytes(buffer, buffer + n));
                dueAtBox[i].pop_front();
            }
        }
    }

    bool allArrived() const
    {
        for (int i = 0; i < 2; ++i)
            if (!dueAtRun[i].empty() || !dueAtBox[i].empty())
                return false;
        return true;
    }
};

Bytes withHeader(uint32_t ipv4, uint16_t port, const Bytes &payload)
{
    Bytes datagram(udp_relay::kHeaderBytes);
    udp_relay::putHeader(datagram.data(), ipv4, port);
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

// Reads one byte of the input; 0 once it is used up.
uint8_t take(const uint8_t *&data, size_t &size)
{
    if (size == 0)
        return 0;
    --size;
    return *data++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static Bench *bench = new Bench;
    uint32_t serial = 0;   // makes every payload unique, so an arrival names its send

    while (size > 0) {
        const uint8_t op = take(data, size);
        const int which = op >> 2 & 1;
        const uint8_t octet = take(data, size);
        const bool port19288 = (op & 0x10) == 0;
        const size_t length = std::min<size_t>(take(data, size) * 4u, kPayloadMax);
        Bytes payload(4);
        std::memcpy(payload.data(), &++serial, 4);
        const size_t taken = std::min(length, size);
        payload.insert(payload.end(), data, data + taken);
        data += taken;
        size -= taken;

        switch (op & 3) {
        case 0:   // a box answers its run
            sendTo(bench->box[which], kPc, KX_PORT, payload);
            bench->dueAtRun[which].push_back(withHeader(kBoxAddress[which], KX_PORT, payload));
            break;
        case 1: {   // someone else on the network sends to the PC address
            const uint32_t from = 0x7F000000u | octet;
            const uint16_t port = port19288 ? uint16_t(KX_PORT) : uint16_t(40000 + octet);
            if ((from == kBoxAddress[0] || from == kBoxAddress[1] || from == kPc) && port == KX_PORT)
                break;   // that is a box itself (case 0), or the relay's own address
            const quint64 foreign = bench->relay.foreignDatagrams();
            const int stranger = boundSocket(from, port);
            sendTo(stranger, kPc, KX_PORT, payload);
            ::close(stranger);
            for (int round = 0; round < kPumpRounds && bench->relay.foreignDatagrams() == foreign; ++round)
                Bench::pump();
            check(bench->relay.foreignDatagrams() == foreign + 1);
            break;
        }
        case 2: {   // a run sends with a header naming any address and port
            const uint32_t to = octet < 128 ? kBoxAddress[octet & 1] : 0x7F000000u | octet;
            const uint16_t port = port19288 ? uint16_t(KX_PORT) : uint16_t(octet);
            sendTo(bench->run[which], kPc, bench->relayPort[which], withHeader(to, port, payload));
            if (to == kBoxAddress[which] && port == KX_PORT)
                bench->dueAtBox[which].push_back(payload);
            break;
        }
        case 3: {   // a run sends less than a header: nothing goes anywhere
            Bytes cut(payload.begin(), payload.begin() + std::min<size_t>(octet % udp_relay::kHeaderBytes, payload.size()));
            sendTo(bench->run[which], kPc, bench->relayPort[which], cut);
            break;
        }
        }
        Bench::pump();
        bench->takeArrivals();
    }
    for (int round = 0; round < kPumpRounds && !bench->allArrived(); ++round) {
        Bench::pump();
        bench->takeArrivals();
        QThread::usleep(500);
    }
    check(bench->allArrived());
    return 0;
}
