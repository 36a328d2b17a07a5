// ICMP echo on Windows: IcmpSendEcho of the IP helper API, which needs no
// rights of its own.

#include "platform/icmp_native.h"

#include "platform/address_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kErrorInfoSize = 8;       // room for an ICMP error message that comes back instead
constexpr int kReplyBufferSize = 1500;  // one Ethernet frame: headroom for whatever the system adds

icmp_native::Outcome::Kind kindOfStatus(ULONG status)
{
    using icmp_native::Outcome;
    switch (status) {
    case IP_SUCCESS: return Outcome::Reply;
    case IP_REQ_TIMED_OUT: return Outcome::TimedOut;
    case IP_DEST_NET_UNREACHABLE: case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE: case IP_DEST_PORT_UNREACHABLE:
        return Outcome::Unreachable;
    case IP_TTL_EXPIRED_TRANSIT: case IP_TTL_EXPIRED_REASSEM:
        return Outcome::TtlExpired;
    default: return Outcome::Other;
    }
}

} // namespace

namespace icmp_native {

bool echo(const std::uint8_t address[4], int ttl, int timeoutMs, Outcome *out, std::string *error)
{
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) {
        *error = "Ping: the system's ICMP service cannot be opened.";
        return false;
    }
    char payload[kPayloadSize];
    std::memset(payload, 'A', sizeof payload);
    IP_OPTION_INFORMATION options{};
    options.Ttl = UCHAR(ttl);
    IPAddr target;
    std::memcpy(&target, address, sizeof target);   // network order, as the API wants it
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + kPayloadSize + kErrorInfoSize + kReplyBufferSize);
    const DWORD n = IcmpSendEcho(h, target, payload, sizeof payload, &options, reply.data(), DWORD(reply.size()),
                                 DWORD(timeoutMs));
    const DWORD err = n ? 0 : GetLastError();
    IcmpCloseHandle(h);
    *out = Outcome{};
    if (n == 0) {
        out->kind = err == IP_REQ_TIMED_OUT ? Outcome::TimedOut : Outcome::Error;
        *error = "IcmpSendEcho failed with error " + std::to_string(err);
        return true;
    }
    const auto *r = reinterpret_cast<const ICMP_ECHO_REPLY *>(reply.data());
    out->kind = kindOfStatus(r->Status);
    out->from = ipv4Text(reinterpret_cast<const std::uint8_t *>(&r->Address));
    out->ms = int(r->RoundTripTime);
    return true;
}

} // namespace icmp_native
