#include "platform/udp_socket.h"

#include "platform/ip_address.h"

#include <QHostAddress>
#include <QUdpSocket>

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
    const QHostAddress address(ipv4);
    if (!isBound()) {
        // An unbound socket would send from a port the box does not answer to.
        m_errorText = QStringLiteral("sending %1 bytes to %2:%3 failed: the UDP socket is not bound")
                          .arg(count).arg(address.toString()).arg(port);
    } else {
        m_sending = true;
        const qint64 sent = m_socket->writeDatagram(static_cast<const char *>(data), count, address, port);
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

bool UdpSocket::hasPendingDatagram() const
{
    return m_socket->state() == QAbstractSocket::BoundState && m_socket->hasPendingDatagrams();
}

qint64 UdpSocket::pendingDatagramSize() const
{
    return hasPendingDatagram() ? m_socket->pendingDatagramSize() : -1;
}

int UdpSocket::readDatagram(void *buffer, int max, uint32_t *senderIpv4)
{
    if (!hasPendingDatagram())
        return -1;
    ++m_reads;
    const qint64 size = m_socket->pendingDatagramSize();
    QHostAddress sender;
    const qint64 n = m_socket->readDatagram(static_cast<char *>(buffer), max, &sender);
    if (senderIpv4) {
        bool ok = false;
        const quint32 v4 = sender.toIPv4Address(&ok);
        *senderIpv4 = ok ? v4 : 0;
    }
    if (size > max)
        emit error(QStringLiteral("datagram of %1 bytes cut to %2").arg(size).arg(max));
    return n < 0 ? -1 : int(n);
}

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
