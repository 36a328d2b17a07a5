// ARP lookup for the rest of the program: address texts in, MAC text out.

#include "platform/arp_table.h"

#include "platform/arp_native.h"
#include "platform/ip_address.h"

bool arpTableAvailable()
{
    return arp_native::available();
}

QString arpLookup(const QString &address)
{
    arp_native::Ipv4 ip;
    if (!parseDottedQuad(address, ip.data()))
        return {};
    return QString::fromStdString(arp_native::lookup(ip));
}
