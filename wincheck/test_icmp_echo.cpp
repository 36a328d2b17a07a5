// One ICMP echo to 127.0.0.1 through IcmpSendEcho.

#include "platform/icmp_native.h"
#include "check.h"

// Sends one echo to the loopback address and checks that the reply kind and the replying address
// match. When the ICMP service cannot be opened, or the echo ends in an error, the test skips
// instead of failing.
int main()
{
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    constexpr int kTtl = 64, kTimeoutMs = 2000;   // loopback answers at once; the margin is for a slow test host
    icmp_native::Outcome out;
    std::string error;
    // A skip leaves the failure count unchanged, so the result can still report PASS.
    if (!icmp_native::echo(loopback, kTtl, kTimeoutMs, &out, &error)) {
        check::skip("echo to 127.0.0.1", "the ICMP service cannot be opened here: " + error);
    } else if (out.kind == icmp_native::Outcome::Error) {
        check::skip("echo to 127.0.0.1",
                    error + " (Wine sends the echo through an ICMP socket of the host: it needs root, "
                            "cap_net_raw, or the user's group in /proc/sys/net/ipv4/ping_group_range)");
    } else {
        check::equal(int(out.kind), int(icmp_native::Outcome::Reply), "reply kind");
        check::equal(out.from, "127.0.0.1", "replying address");
        check::that(out.ms >= 0, "round-trip time not negative");
        check::note("reply from " + out.from + " in " + std::to_string(out.ms) + " ms");
    }
    return check::result("icmp echo");
}
