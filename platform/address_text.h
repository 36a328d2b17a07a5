#pragma once
// Address texts built without Qt, for the per-system files: IPv4 as a dotted
// quad, hardware addresses as upper-case hex pairs joined by "-".

#include <cstdint>
#include <cstdio>
#include <string>

// "192.168.1.5" from four bytes in network order.
inline std::string ipv4Text(const std::uint8_t *bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// "02-4B-7D-01-02-03"; a length of 0 reads as six zero bytes.
inline std::string macText(const std::uint8_t *bytes, int length)
{
    static const std::uint8_t kZeroMac[6] = {};
    if (length == 0) {
        bytes = kZeroMac;
        length = 6;
    }
    std::string text;
    for (int i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? "-%02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}
