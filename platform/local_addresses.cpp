#include "platform/local_addresses.h"

#include "platform/local_addresses_native.h"

namespace {
constexpr int kBoxOffset = 10;      // the box sits ten addresses above the PC
constexpr int kWrapAddress = 11;    // used when that passes the last host number
constexpr int kLastOctet = 255;
}

bool ListLocalAddresses(QStringList &list)
{
    list.clear();
    std::vector<std::string> found;
    const bool ok = local_addresses_native::list(&found);
    for (const std::string &a : found)
        list << QString::fromStdString(a);
    return ok;
}

QString deriveBoxIp(const QString &pcIp)
{
    const qsizetype lastDot = pcIp.lastIndexOf(QLatin1Char('.'));
    const QString head = pcIp.left(lastDot + 1);
    int n = pcIp.mid(lastDot + 1).toInt() + kBoxOffset;
    if (n > kLastOctet)
        n = kWrapAddress;
    return head + QString::number(n);
}
