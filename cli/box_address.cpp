#include "cli/box_address.h"

#include "platform/ip_address.h"
#include "texts/lang_text.h"

#include <cstdint>

namespace {

// What each kind of unusable address is, in one table: the first octets that
// make it (value under the mask) and why no box can answer there.
struct Unusable {
    uint32_t net, mask;
    QString (*what)();
};
constexpr Unusable kUnusable[] = {
    // 0.x.x.x: "this network"; the attach would quietly stay on the serial line.
    {0x00000000u, 0xFF000000u, [] { return LangText(258, QStringLiteral("stands for this network and no device can have it")); }},
    {0xFFFFFFFFu, 0xFFFFFFFFu, [] {
         return LangText(259, QStringLiteral("is the broadcast address: every device in the network would get the box's "
                                             "requests"));
     }},
    {0xE0000000u, 0xF0000000u, [] {
         return LangText(260, QStringLiteral("is a multicast address (224.0.0.0 to 239.255.255.255), not one device's"));
     }},
};

} // namespace

QString boxAddressRefusal(const QString &boxIp, const QString &pcIp, const QStringList &localAddresses)
{
    uint8_t octets[4];
    if (!parseDottedQuad(boxIp, octets))
        return QString();
    const QString todo = LangText(261, QStringLiteral("give the box an address of its own in the network of --pc-ip %1 "
                                                      "that no other device uses")).arg(pcIp);
    // A valid dotted quad has one spelling, so the texts compare as addresses.
    if (localAddresses.contains(boxIp))
        return QStringLiteral("morvaup-cli: ")
               + LangText(262, QStringLiteral("--box-ip %1 is an address of this PC (it has: %2): the tool would answer "
                                              "its own requests in the box's place; %3"))
                     .arg(boxIp, localAddresses.join(QLatin1String(", ")), todo);
    const uint32_t address = ipv4Number(octets);
    for (const Unusable &u : kUnusable)
        if ((address & u.mask) == u.net)
            return QStringLiteral("morvaup-cli: --box-ip %1 %2; %3")
                .arg(boxIp, u.what(), todo);
    return QString();
}

QString pcAddressRefusal(const QString &pcIp, const QStringList &localAddresses)
{
    if (localAddresses.contains(pcIp))
        return QString();
    return QStringLiteral("morvaup-cli: ")
           + LangText(263, QStringLiteral("--pc-ip %1 is not an address of this PC; it has: %2"))
                 .arg(pcIp, localAddresses.join(QLatin1String(", ")));
}
