#pragma once
// The Windows ARP table as GetIpNetTable hands it over, read without the
// system so tests can feed their own.

#include "platform/arp_native.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace arp_native {

// The lookup over a table in GetIpNetTable's layout: the MAC text of the last
// row for `address`, using the row's address length (0 reads as six zero bytes).
std::string macInIpNetTable(const MIB_IPNETTABLE &table, const Ipv4 &address);

} // namespace arp_native
