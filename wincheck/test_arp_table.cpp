// The ARP table reader: the pure lookup over tables in GetIpNetTable's
// layout, then one lookup through the system's own table.

#include "platform/arp_table_win.h"
#include "check.h"

#include <cstring>
#include <vector>

namespace {

struct Row {
    arp_native::Ipv4 ip;
    std::vector<std::uint8_t> mac;
};

// A table laid out as GetIpNetTable fills it: the count, then the rows.
std::vector<DWORD> tableOf(const std::vector<Row> &rows)
{
    const std::size_t bytes = offsetof(MIB_IPNETTABLE, table) + (rows.size() + 1) * sizeof(MIB_IPNETROW);
    std::vector<DWORD> buffer(bytes / sizeof(DWORD) + 1);
    auto *t = reinterpret_cast<MIB_IPNETTABLE *>(buffer.data());
    t->dwNumEntries = DWORD(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MIB_IPNETROW &r = t->table[i];
        r.dwIndex = 7;
        std::memcpy(&r.dwAddr, rows[i].ip.data(), 4);
        r.dwPhysAddrLen = DWORD(rows[i].mac.size());
        std::memcpy(r.bPhysAddr, rows[i].mac.data(), rows[i].mac.size());
        r.dwType = MIB_IPNET_TYPE_DYNAMIC;
    }
    return buffer;
}

std::string lookupIn(const std::vector<Row> &rows, const arp_native::Ipv4 &ip)
{
    const std::vector<DWORD> buffer = tableOf(rows);
    return arp_native::macInIpNetTable(*reinterpret_cast<const MIB_IPNETTABLE *>(buffer.data()), ip);
}

} // namespace

int main()
{
    const arp_native::Ipv4 box{192, 168, 1, 15}, other{192, 168, 1, 16};
    const std::vector<std::uint8_t> genuine{0x02, 0x4B, 0x7D, 0x01, 0x02, 0x03}, foreign{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xEF};

    check::equal(lookupIn({}, box), "", "empty table");
    check::equal(lookupIn({{other, genuine}}, box), "", "no row for the address");
    check::equal(lookupIn({{other, foreign}, {box, genuine}}, box), "02-4B-7D-01-02-03", "six-byte address");
    check::equal(lookupIn({{box, {}}}, box), "00-00-00-00-00-00", "address length 0");
    check::equal(lookupIn({{box, {0xAA, 0xBB}}}, box), "AA-BB", "as many bytes as the row says");
    check::equal(lookupIn({{box, foreign}, {other, genuine}, {box, genuine}}, box), "02-4B-7D-01-02-03",
                 "a later row wins");
    check::equal(lookupIn({{{15, 1, 168, 192}, genuine}}, box), "", "octets compared in network order");

    // The system's table: IPHLPAPI.DLL loads and a loopback address has no entry.
    check::that(arp_native::available(), "IPHLPAPI.DLL with GetIpNetTable loads");
    check::equal(arp_native::lookup({127, 0, 0, 1}), "", "loopback has no ARP entry");
    return check::result("arp table");
}
