#pragma once
// One ICMP echo request through the operating system, without Qt. One
// implementation per system: icmp_echo_posix.cpp, icmp_echo_win.cpp.

#include <cstdint>
#include <string>

namespace icmp_native {

constexpr int kPayloadSize = 32;   // the echo's payload, as the window's echo client sent it

// What came back for an echo request.
struct Kinds {
    enum Kind { Reply, Error, TimedOut, Unreachable, TtlExpired, Other };
};

struct Outcome : Kinds {
    Kind kind = Error;
    std::string from;   // the replying address, dotted quad
    int ms = 0;         // time from request to reply
};

// Sends one echo request to `address` (four bytes, network order) with
// time-to-live `ttl` and waits up to `timeoutMs`. Returns false when no echo
// can be sent at all; then `error` says why. An outcome of kind Error may
// also leave the system's reason in `error`.
bool echo(const std::uint8_t address[4], int ttl, int timeoutMs, Outcome *out, std::string *error);

} // namespace icmp_native
