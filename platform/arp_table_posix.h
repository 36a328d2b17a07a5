#pragma once
// The Linux ARP table's text form, read without the system so tests can feed their own.

#include "platform/arp_native.h"

#include <string_view>

namespace arp_native {

// The lookup over the text of /proc/net/arp: a line of column names, then one
// line per entry ("192.168.1.15 0x1 0x2 02:4b:7d:01:02:03 * eth0").
std::string macInProcText(std::string_view table, const Ipv4 &address);

} // namespace arp_native
