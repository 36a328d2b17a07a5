#pragma once
// The header of a datagram between a bench's relay and the run of one box
// (see UdpSocket::setRelay): the box's address and port, 6 bytes in network
// order, before the datagram as the box sends or receives it. From the box's
// run it names where the datagram goes, from the relay where it came from.

#include <cstdint>

namespace udp_relay {

constexpr int kHeaderBytes = 6;
constexpr uint32_t kLoopbackIpv4 = 0x7F000001;   // 127.0.0.1: the relay and the runs talk there

inline void putHeader(uint8_t *at, uint32_t ipv4, uint16_t port)
{
    at[0] = uint8_t(ipv4 >> 24);
    at[1] = uint8_t(ipv4 >> 16);
    at[2] = uint8_t(ipv4 >> 8);
    at[3] = uint8_t(ipv4);
    at[4] = uint8_t(port >> 8);
    at[5] = uint8_t(port);
}

inline void getHeader(const uint8_t *at, uint32_t *ipv4, uint16_t *port)
{
    *ipv4 = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    *port = uint16_t(at[4] << 8 | at[5]);
}

} // namespace udp_relay
