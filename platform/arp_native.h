#pragma once
// The PC's ARP table through the operating system, without Qt. One
// implementation per system: arp_table_posix.cpp, arp_table_win.cpp.

#include <array>
#include <cstdint>
#include <string>

namespace arp_native {

using Ipv4 = std::array<std::uint8_t, 4>;   // network order: {192, 168, 1, 5}

// True when the table can be read at all (Linux: /proc/net/arp; Windows:
// GetIpNetTable from IPHLPAPI.DLL, loaded on first use and kept until the end).
bool available();

// The MAC text ("02-4B-7D-01-02-03") of the last entry for `address`; empty
// when there is none or the table cannot be read.
std::string lookup(const Ipv4 &address);

} // namespace arp_native
