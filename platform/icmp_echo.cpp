// ICMP echo for the rest of the program: resolves the address text, then
// hands the echo to the system's own implementation.

#include "platform/icmp_echo.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>

namespace {

// The address text as an IPv4 address; a host name is looked up.
QHostAddress resolve(const QString &address)
{
    QHostAddress a;
    if (a.setAddress(address) && a.protocol() == QAbstractSocket::IPv4Protocol)
        return a;
    const QHostInfo info = QHostInfo::fromName(address);
    for (const QHostAddress &h : info.addresses())
        if (h.protocol() == QAbstractSocket::IPv4Protocol)
            return h;
    throw IcmpEchoError(QStringLiteral("Ping: cannot resolve the address \"%1\".").arg(address).toStdString());
}

} // namespace

EchoOutcome icmpEcho(const QString &address, int ttl, int timeoutMs)
{
    std::uint8_t target[4];
    qToBigEndian(resolve(address).toIPv4Address(), target);
    icmp_native::Outcome native;
    std::string error;
    if (!icmp_native::echo(target, ttl, timeoutMs, &native, &error))
        throw IcmpEchoError(error);
    EchoOutcome out;
    out.kind = native.kind;
    out.from = QString::fromStdString(native.from);
    out.ms = native.ms;
    return out;
}
