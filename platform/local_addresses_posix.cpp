// The PC's addresses on Linux: the resolver gives only 127.0.1.1 or nothing
// for the host name, so the interfaces that are up are asked instead: their
// addresses in interface order, loopback last (it still serves a box
// simulated on this PC).

#include "platform/local_addresses_native.h"

#include "platform/address_text.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace local_addresses_native {

bool list(std::vector<std::string> *list)
{
    list->clear();
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return false;
    std::vector<std::string> loopback;
    for (const ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        const std::string text = ipv4Text(reinterpret_cast<const std::uint8_t *>(&in->sin_addr.s_addr));
        ((i->ifa_flags & IFF_LOOPBACK) ? loopback : *list).push_back(text);
    }
    ::freeifaddrs(all);
    list->insert(list->end(), loopback.begin(), loopback.end());
    return true;
}

} // namespace local_addresses_native
