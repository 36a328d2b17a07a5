// The host-name address list: it succeeds and offers dotted quads only.

#include "platform/local_addresses_native.h"
#include "check.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// The list starts with an entry that is no address, so an entry left in it fails the dotted-quad
// check below.
int main()
{
    std::vector<std::string> list{"stale entry"};
    check::that(local_addresses_native::list(&list), "the socket layer starts");
    if (list.empty())
        check::skip("addresses of the host name", "the resolver gave none here; the list is empty as it should be");
    for (const std::string &a : list) {
        in_addr parsed{};
        // inet_pton with AF_INET returns 1 only for IPv4 dotted text, so host names and IPv6 text
        // fail.
        check::that(inet_pton(AF_INET, a.c_str(), &parsed) == 1, "a dotted quad", a);
        check::note("address " + a);
    }
    return check::result("local addresses");
}
