/*
 * Reads and writes IPv4 dotted quads without locale or base guessing: parseDottedQuad splits on
 * dots and passes each part to parseDecimalPart, then applies the 0–255 and leading-zero rules.
 */
#include "platform/ip_address.h"

#include <QStringList>
#include <algorithm>
#include <limits>

bool parseDecimalPart(QStringView part, int32_t *value)
{
    if (part.isEmpty())
        return false;
    int64_t v = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Checked after every digit, so v never exceeds 2147483647 * 10 + 9, which int64 holds; a
        // long digit run fails instead of overflowing.
        if (v > std::numeric_limits<int32_t>::max())
            return false;
    }
    *value = int32_t(v);
    return true;
}

bool parseDottedQuad(const QString &text, uint8_t out[4])
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    uint8_t octets[4];
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        int32_t value = 0;
        if (!parseDecimalPart(p, &value) || value > 255)
            return false;
        // Rejects "07" or "00" but keeps a lone "0".
        if (p.size() > 1 && p.front() == QLatin1Char('0'))
            return false;
        octets[i] = uint8_t(value);
    }
    // Reached only when all four parts passed, so `out` stays untouched on any failure.
    if (out)
        std::copy(octets, octets + 4, out);
    return true;
}

bool looksLikeDottedQuad(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

QString dottedQuadText(const uint8_t ip[4])
{
    return QString::asprintf("%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
}

uint32_t ipv4Number(const uint8_t ip[4])
{
    return uint32_t(ip[0]) << 24 | uint32_t(ip[1]) << 16 | uint32_t(ip[2]) << 8 | ip[3];
}
