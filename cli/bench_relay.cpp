#include "cli/bench_relay.h"

#include "cli/cli_texts.h"
#include "link/frame.h"
#include "link/session.h"
#include "platform/ip_address.h"
#include "platform/udp_relay_header.h"

#include <QHostAddress>

#include <cstring>

namespace {
// Room for the longest frame and its header, with slack for a datagram that
// is longer than any frame (cut, and then refused by the run's session).
constexpr int kDatagramMax = KX_RXBUF_SIZE + udp_relay::kHeaderBytes;
const QString kLoopback = QStringLiteral("127.0.0.1");
} // namespace

struct BenchRelay::Box {
    uint32_t ipv4 = 0;
    UdpSocket local;          // on 127.0.0.1, for this box's run
    uint16_t runPort = 0;     // where the run listens; 0 until it said so
};

BenchRelay::BenchRelay() = default;
BenchRelay::~BenchRelay() = default;

bool BenchRelay::open(const QString &pcIp, QString *error)
{
    m_shared.setLocalHost(pcIp);
    m_shared.setLocalPort(QString::number(KX_PORT));
    if (!m_shared.setBound(true)) {
        *error = m_shared.errorText();
        return false;
    }
    connect(&m_shared, &UdpSocket::dataAvailable, this, &BenchRelay::fromNetwork);
    return true;
}

quint16 BenchRelay::addBox(const QString &boxIp, QString *error)
{
    auto box = std::make_unique<Box>();
    uint8_t octets[4];
    if (!parseDottedQuad(boxIp, octets)) {
        *error = badBoxAddressText(boxIp);
        return 0;
    }
    box->ipv4 = ipv4Number(octets);
    box->local.setLocalHost(kLoopback);
    box->local.setLocalPort(QStringLiteral("0"));
    if (!box->local.setBound(true)) {
        *error = box->local.errorText();
        return 0;
    }
    Box *b = box.get();
    connect(&b->local, &UdpSocket::dataAvailable, this, [this, b] { fromRun(*b); });
    m_boxes.push_back(std::move(box));
    return b->local.boundPort();
}

// A datagram for the PC: to the run of the box that sent it, from its port 19288 only.
void BenchRelay::fromNetwork()
{
    uint8_t datagram[kDatagramMax];
    uint32_t from = 0;
    uint16_t port = 0;
    const int n = m_shared.readDatagram(datagram + udp_relay::kHeaderBytes, kDatagramMax - udp_relay::kHeaderBytes,
                                        &from, &port);
    if (n < 0)
        return;
    for (const auto &box : m_boxes) {
        if (box->ipv4 != from || port != KX_PORT)
            continue;
        if (box->runPort == 0)
            return;   // the box's run has no socket yet: nobody to hand it to
        udp_relay::putHeader(datagram, from, port);
        // Loopback: a run that is slow to read loses the datagram as the network would.
        box->local.sendTo(udp_relay::kLoopbackIpv4, box->runPort, datagram, n + udp_relay::kHeaderBytes);
        return;
    }
    ++m_foreign;
}

// A datagram of a box's run: its header says where it goes, which must be
// that run's box; a header alone says where the run listens.
void BenchRelay::fromRun(Box &box)
{
    uint8_t datagram[kDatagramMax];
    uint32_t from = 0;
    uint16_t port = 0;
    const int n = box.local.readDatagram(datagram, kDatagramMax, &from, &port);
    if (n < udp_relay::kHeaderBytes || from != udp_relay::kLoopbackIpv4)
        return;
    box.runPort = port;
    uint32_t to = 0;
    uint16_t toPort = 0;
    udp_relay::getHeader(datagram, &to, &toPort);
    if (n == udp_relay::kHeaderBytes || to != box.ipv4 || toPort != KX_PORT)
        return;
    m_shared.sendTo(to, toPort, datagram + udp_relay::kHeaderBytes, n - udp_relay::kHeaderBytes);
}
