// The ARP table on Linux: the kernel's text in /proc/net/arp.

#include "platform/arp_table_posix.h"

#include "platform/address_text.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {
const char kProcArp[] = "/proc/net/arp";

// "02:4b:7d:01:02:03" as bytes; false when a part is not a hex byte.
bool parseColonMac(const std::string &text, std::vector<std::uint8_t> *mac)
{
    constexpr std::size_t kMaxMacBytes = 16;   // longer hardware addresses are cut, as the kernel caps them
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':') && mac->size() < kMaxMacBytes) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (ec != std::errc() || end != part.data() + part.size() || part.empty() || value > 0xFF)
            return false;
        mac->push_back(std::uint8_t(value));
    }
    return true;
}

} // namespace

namespace arp_native {

std::string macInProcText(std::string_view table, const Ipv4 &address)
{
    // The kernel writes addresses as plain dotted quads, so the texts compare.
    const std::string wanted = ipv4Text(address.data());
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);   // the column names
    std::string result;
    while (std::getline(lines, line)) {
        std::istringstream cols(line);
        std::string ip, hwType, flags, hw;
        std::vector<std::uint8_t> mac;
        if (!(cols >> ip >> hwType >> flags >> hw) || ip != wanted || !parseColonMac(hw, &mac))
            continue;
        result = macText(mac.data(), int(mac.size()));   // an unresolved entry shows all zeros
    }
    return result;
}

bool available()
{
    return std::ifstream(kProcArp).is_open();
}

std::string lookup(const Ipv4 &address)
{
    std::ifstream f(kProcArp);
    if (!f)
        return {};
    // /proc files report size 0: read until the end.
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    return macInProcText(text, address);
}

} // namespace arp_native
