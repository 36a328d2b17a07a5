// The ARP table on Windows: GetIpNetTable from IPHLPAPI.DLL, loaded at run
// time so that a system without it still starts (the lookup is then skipped).

#include "platform/arp_table_win.h"

#include "platform/address_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using GetIpNetTableFn = DWORD(WINAPI *)(PMIB_IPNETTABLE, PULONG, BOOL);

// Loaded on first use and kept until the program ends.
GetIpNetTableFn getIpNetTable()
{
    static const GetIpNetTableFn fn = [] {
        HMODULE lib = LoadLibraryW(L"IPHLPAPI.DLL");
        return lib ? reinterpret_cast<GetIpNetTableFn>(reinterpret_cast<void *>(GetProcAddress(lib, "GetIpNetTable")))
                   : nullptr;
    }();
    return fn;
}

} // namespace

namespace arp_native {

std::string macInIpNetTable(const MIB_IPNETTABLE &table, const Ipv4 &address)
{
    std::string result;
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const MIB_IPNETROW &row = table.table[i];
        std::uint8_t ip[4];
        std::memcpy(ip, &row.dwAddr, sizeof ip);   // network order in memory
        if (std::equal(ip, ip + 4, address.begin()))
            result = macText(row.bPhysAddr, int(std::min<DWORD>(row.dwPhysAddrLen, MAXLEN_PHYSADDR)));
    }
    return result;
}

bool available()
{
    return getIpNetTable() != nullptr;
}

std::string lookup(const Ipv4 &address)
{
    const GetIpNetTableFn fn = getIpNetTable();
    if (!fn)
        return {};
    ULONG size = 0;
    if (fn(nullptr, &size, FALSE) == ERROR_NO_DATA)
        return {};
    // The buffer is DWORD-aligned, as the table's fields need.
    std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
    auto *table = reinterpret_cast<PMIB_IPNETTABLE>(buffer.data());
    if (fn(table, &size, FALSE) != NO_ERROR)
        return {};
    return macInIpNetTable(*table, address);
}

} // namespace arp_native
