#pragma once
// The UDP socket to the box: our own small class over QUdpSocket. Bound on
// demand to the PC's address and port 19288; one data-available event per
// datagram, with the sender's address and port. Failures are values (a false result
// and errorText()), never exceptions.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <vector>

class QUdpSocket;

class UdpSocket : public QObject {
    Q_OBJECT
public:
    explicit UdpSocket(QObject *parent = nullptr);
    ~UdpSocket() override;

    void setLocalHost(const QString &host) { m_localHost = host; }
    void setLocalPort(const QString &port) { m_localPort = port; }
    QString localHost() const { return m_localHost; }
    QString localPort() const { return m_localPort; }
    // A box's run in a bench: the bench's relay owns the PC address's port
    // 19288 for every box and listens for this run at 127.0.0.1:`relayPort`.
    // The socket then binds an ephemeral port on 127.0.0.1 (and says so to
    // the relay at once), sends every datagram through the relay with its
    // destination in a header (udp_relay_header.h), and reports a datagram
    // from the relay as coming from the address and port its header names.
    // 0, the default: a socket of its own as described here.
    void setRelay(quint16 relayPort) { m_relayPort = relayPort; }
    // The port the socket is bound to; 0 when unbound.
    quint16 boundPort() const;

    // Bound := true binds to LocalHost:LocalPort (a dotted quad, empty for
    // every address; a port number). The port is not shared: one that another
    // socket holds is a failure. Returns false and sets errorText() to the
    // reason on failure. Bound := false releases the socket.
    bool setBound(bool bound);
    bool isBound() const;
    // Why the last bind or send failed.
    QString errorText() const { return m_errorText; }

    // Sends one datagram from the bound socket to `ipv4` (first octet in the
    // high byte) and `port` at once. On failure emits sendFailed() and
    // error(), sets errorText() and returns false.
    bool sendTo(uint32_t ipv4, uint16_t port, const void *data, int count);

    bool hasPendingDatagram() const;
    // Waits on the socket alone, at most `limit`, until a datagram is waiting;
    // no event is processed meanwhile. True when one is waiting.
    bool waitForDatagram(std::chrono::microseconds limit) const;
    // Size of the next datagram, -1 when none.
    qint64 pendingDatagramSize() const;
    // Reads the next datagram into `buffer` (at most `max` bytes; a longer one
    // is cut). Returns the bytes stored, -1 when none; `senderIpv4` gets the
    // sender's address (first octet in the high byte; 0 when not IPv4) and
    // `senderPort` its port, each when given.
    int readDatagram(void *buffer, int max, uint32_t *senderIpv4, uint16_t *senderPort = nullptr);

signals:
    // One signal per waiting datagram.
    void dataAvailable();
    void error(const QString &text);
    void sendFailed();

private:
    void onReadyRead();
    bool relayed() const { return m_relayPort != 0; }
    int readRelayed(qint64 waiting, void *buffer, int max, uint32_t *senderIpv4, uint16_t *senderPort);

    QUdpSocket *m_socket = nullptr;
    QString m_localHost;
    QString m_localPort;
    QString m_errorText;
    QHostAddress m_to;        // the last destination, kept: it is the same box every time
    uint32_t m_toIpv4 = 0;
    bool m_sending = false;   // inside writeDatagram: its error is reported by sendTo
    quint64 m_reads = 0;      // datagrams read, to spot a handler that reads none
    quint16 m_relayPort = 0;  // see setRelay
    std::vector<uint8_t> m_relayed;   // a datagram from the relay, header and all
    std::vector<uint8_t> m_wrapped;   // a datagram for the relay, header and all
    const QHostAddress m_relayHost{QHostAddress::LocalHost};
    // Size of the datagram seen waiting, -1 when none was seen: only our own
    // read takes it away, so it is asked of the system once, not per check.
    mutable qint64 m_waitingSize = -1;
};
