#include "platform/udp_socket.h"

#include "platform/ip_address.h"
#include "platform/udp_relay_header.h"

#include <QUdpSocket>

#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

UdpSocket::UdpSocket(QObject *parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpSocket::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A failed send reports its own events in order (sendFailed, then error).
        if (!m_sending)
            emit error(m_socket->errorString());
    });
}

UdpSocket::~UdpSocket() = default;

bool UdpSocket::setBound(bool bound)
{
    m_errorText.clear();
    m_waitingSize = -1;
    if (!bound) {
        m_socket->close();
        return true;
    }
    if (isBound())
        m_socket->close();
    bool portOk = false;
    const quint16 port = m_localPort.toUShort(&portOk);
    if (!portOk && !m_localPort.isEmpty()) {
        m_errorText = QStringLiteral("\"%1\" is not a port number").arg(m_localPort);
        return false;
    }
    QHostAddress address(QHostAddress::AnyIPv4);
    uint8_t octets[4];
    if (relayed()) {
        if (!m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress)) {
            m_errorText = m_socket->errorString();
            return false;
        }
        // Tells the relay where this run listens: a header with no datagram.
        uint8_t hello[udp_relay::kHeaderBytes] = {};
        m_socket->writeDatagram(reinterpret_cast<const char *>(hello), sizeof hello, QHostAddress(QHostAddress::LocalHost),
                                m_relayPort);
        return true;
    }
    if (!m_localHost.isEmpty()) {
        if (!parseDottedQuad(m_localHost, octets)) {
            m_errorText = QStringLiteral("\"%1\" is not an IPv4 address").arg(m_localHost);
            return false;
        }
        address = QHostAddress(ipv4Number(octets));
    }
    // Not shared: with a shared port the box's datagrams could go to another
    // program (or a second copy of this one) without anyone noticing.
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        m_errorText = m_socket->errorString();
        m_socket->close();
        return false;
    }
    return true;
}

bool UdpSocket::isBound() const { return m_socket->state() == QAbstractSocket::BoundState; }

bool UdpSocket::sendTo(uint32_t ipv4, uint16_t port, const void *data, int count)
{
    if (m_to.isNull() || m_toIpv4 != ipv4) {
        m_to = QHostAddress(ipv4);
        m_toIpv4 = ipv4;
    }
    const QHostAddress &address = m_to;
    if (!isBound()) {
        // An unbound socket would send from a port the box does not answer to.
        m_errorText = QStringLiteral("sending %1 bytes to %2:%3 failed: the UDP socket is not bound")
                          .arg(count).arg(address.toString()).arg(port);
    } else {
        m_sending = true;
        qint64 sent;
        if (relayed()) {
            // The buffer is kept from one datagram to the next: no allocation per datagram.
            m_wrapped.resize(size_t(udp_relay::kHeaderBytes + count));
            udp_relay::putHeader(m_wrapped.data(), ipv4, port);
            std::memcpy(m_wrapped.data() + udp_relay::kHeaderBytes, data, size_t(count));
            sent = m_socket->writeDatagram(reinterpret_cast<const char *>(m_wrapped.data()), qint64(m_wrapped.size()),
                                           m_relayHost, m_relayPort)
                   - udp_relay::kHeaderBytes;
        } else {
            sent = m_socket->writeDatagram(static_cast<const char *>(data), count, address, port);
        }
        m_sending = false;
        if (sent == count)
            return true;
        m_errorText = QStringLiteral("sending %1 bytes to %2:%3 failed: %4")
                          .arg(count).arg(address.toString()).arg(port).arg(m_socket->errorString());
    }
    emit sendFailed();
    emit error(m_errorText);
    return false;
}

bool UdpSocket::hasPendingDatagram() const { return pendingDatagramSize() >= 0; }

bool UdpSocket::waitForDatagram(std::chrono::microseconds limit) const
{
#ifdef Q_OS_UNIX
    if (m_waitingSize >= 0 || !isBound())
        return m_waitingSize >= 0;
    // Sleeps in the kernel until the socket turns readable (at once when it
    // is): the peer's answer wakes us without delay, and nothing is read here.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec timeout{time_t(s.count()), long(std::chrono::nanoseconds(limit - s).count())};
    pollfd p{int(m_socket->socketDescriptor()), POLLIN, 0};
    return p.fd >= 0 && ::ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & POLLIN);
#else
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
        if (hasPendingDatagram())
            return true;
    return false;
#endif
}

qint64 UdpSocket::pendingDatagramSize() const
{
    if (!isBound())
        return -1;
    if (m_waitingSize < 0)
        m_waitingSize = m_socket->pendingDatagramSize();
    return m_waitingSize;
}

int UdpSocket::readDatagram(void *buffer, int max, uint32_t *senderIpv4, uint16_t *senderPort)
{
    // The size tells at once whether a datagram waits (-1: none) and whether it is cut.
    const qint64 size = pendingDatagramSize();
    if (size < 0)
        return -1;
    ++m_reads;
    m_waitingSize = -1;
    if (relayed())
        return readRelayed(size, buffer, max, senderIpv4, senderPort);
    QHostAddress sender;
    quint16 port = 0;
    const qint64 n = m_socket->readDatagram(static_cast<char *>(buffer), max, &sender, &port);
    if (senderPort)
        *senderPort = port;
    if (senderIpv4) {
        bool ok = false;
        const quint32 v4 = sender.toIPv4Address(&ok);
        *senderIpv4 = ok ? v4 : 0;
    }
    if (size > max)
        emit error(QStringLiteral("datagram of %1 bytes cut to %2").arg(size).arg(max));
    return n < 0 ? -1 : int(n);
}

// A datagram from the relay as the box sent it; anything else as it came
// (the session ignores a sender that is not the box).
int UdpSocket::readRelayed(qint64 waiting, void *buffer, int max, uint32_t *senderIpv4, uint16_t *senderPort)
{
    // Kept from one datagram to the next: no allocation per datagram.
    if (m_relayed.size() < size_t(waiting))
        m_relayed.resize(size_t(waiting));
    QHostAddress sender;
    quint16 port = 0;
    const qint64 n = m_socket->readDatagram(reinterpret_cast<char *>(m_relayed.data()), waiting, &sender, &port);
    if (n < 0)
        return -1;
    uint32_t from = sender.toIPv4Address();
    qsizetype skip = 0;
    if (from == udp_relay::kLoopbackIpv4 && port == m_relayPort && n >= udp_relay::kHeaderBytes) {
        udp_relay::getHeader(m_relayed.data(), &from, &port);
        skip = udp_relay::kHeaderBytes;
    }
    const qint64 size = n - skip;
    if (senderIpv4)
        *senderIpv4 = from;
    if (senderPort)
        *senderPort = port;
    if (size > max)
        emit error(QStringLiteral("datagram of %1 bytes cut to %2").arg(size).arg(max));
    const int kept = int(qMin<qint64>(size, max));
    std::memcpy(buffer, m_relayed.data() + skip, size_t(kept));
    return kept;
}

quint16 UdpSocket::boundPort() const { return isBound() ? m_socket->localPort() : 0; }

void UdpSocket::onReadyRead()
{
    // One readyRead can stand for several datagrams: one event per datagram.
    // A handler that does not read would make this loop forever, so stop then.
    while (hasPendingDatagram()) {
        const quint64 readsBefore = m_reads;
        emit dataAvailable();
        if (m_reads == readsBefore)
            break;
    }
}
