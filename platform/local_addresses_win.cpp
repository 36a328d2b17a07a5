// The PC's addresses on Windows: its own host name resolves to the address of
// every adapter, in the resolver's order.

#include "platform/local_addresses_native.h"

#include "platform/address_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {
constexpr WORD kSocketLayerVersion = MAKEWORD(1, 1);   // all that a host-name lookup needs
}

namespace local_addresses_native {

bool list(std::vector<std::string> *list)
{
    list->clear();
    WSADATA wsa;
    if (WSAStartup(kSocketLayerVersion, &wsa) != 0)
        return false;
    char host[256];
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;   // one entry per address, not one per socket type
    addrinfo *found = nullptr;
    // A lookup that fails adds nothing; the list is still a success.
    if (gethostname(host, sizeof host) == 0 && getaddrinfo(host, nullptr, &hints, &found) == 0) {
        for (const addrinfo *a = found; a; a = a->ai_next) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            list->push_back(ipv4Text(reinterpret_cast<const std::uint8_t *>(&in->sin_addr.s_addr)));
        }
        freeaddrinfo(found);
    }
    WSACleanup();
    return true;
}

} // namespace local_addresses_native
