#pragma once
// The relay of a bench in network mode: one PC address for every box. The
// supervisor owns UDP --pc-ip:19288 and hands each datagram to the run of
// the box it came from (by the box's address, and only from port 19288);
// anything else is counted and dropped, so it never stalls another box.
// Each box's run talks to the relay through a socket pair on 127.0.0.1 (see
// UdpSocket::setRelay), and its datagrams go out through the one socket, so
// every box sees them come from --pc-ip:19288 as with a lone run.

#include "platform/udp_socket.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class BenchRelay : public QObject {
public:
    BenchRelay();
    ~BenchRelay() override;

    // Binds `pcIp`:19288; false with the reason.
    bool open(const QString &pcIp, QString *error);
    // A box at `boxIp` (a dotted quad): the local port its run sends to, or
    // 0 with the reason.
    quint16 addBox(const QString &boxIp, QString *error);
    // Datagrams dropped because they came from no box of the bench (or not from its port 19288).
    quint64 foreignDatagrams() const { return m_foreign; }

private:
    struct Box;
    void fromNetwork();
    void fromRun(Box &box);

    UdpSocket m_shared;
    std::vector<std::unique_ptr<Box>> m_boxes;
    quint64 m_foreign = 0;
};
