// ICMP echo for the rest of the program: resolves the address text, then
// hands the echo to the system's own implementation.

#include "platform/icmp_echo.h"

#include "platform/ip_address.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>

namespace {

// The address text as an IPv4 address; a host name is looked up. A text of
// digits and dots is an address, read decimal, and never reaches the
// resolver (which would read "010" as octal).
QHostAddress resolve(const QString &address)
{
    uint8_t octets[4];
    if (parseDottedQuad(address, octets))
        return QHostAddress(ipv4Number(octets));
    if (looksLikeDottedQuad(address))
        throw IcmpEchoError(QStringLiteral("Ping: \"%1\" is not a valid IPv4 address.").arg(address).toStdString());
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
