// The IPv4 parsers: the link's own (kxtest_parse_ip, as the box's firmware
// expects it) and the Connect-time check. Neither may misread memory, and
// whatever the Connect check accepts the link must read as the same address.
#include "link/kxtest.h"
#include "platform/ip_address.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        uint8_t link[4] = {};
        uint8_t checked[4] = {};
        const int parsed = kxtest_parse_ip(text, link);
        if (parseDottedQuad(text, checked) && (parsed != 0 || std::memcmp(link, checked, 4) != 0))
            __builtin_trap();   // Connect would accept an address the link sends elsewhere
    }
    return 0;
}
