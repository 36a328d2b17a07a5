#pragma once
// IPv4 address texts: the one reader of dotted quads. Every octet is read as
// a plain decimal number; nothing here or behind it reads "010" as octal or
// "0x10" as hexadecimal, as the C library's and Qt's readers do.

#include <QString>
#include <QStringView>
#include <cstdint>

// One part of a dotted quad as a decimal number: digits only, no sign, no
// blanks. False when the part is empty, holds anything else or exceeds
// 2147483647.
bool parseDecimalPart(QStringView part, int32_t *value);

// True when `text` is exactly four decimal numbers from 0 to 255 joined by
// dots, written without leading zeros ("0" itself is fine, "00" and "010"
// are not: other programs read them as octal). The octets go to `out` when
// given.
bool parseDottedQuad(const QString &text, uint8_t out[4] = nullptr);

// True when `text` consists of digits and dots only, i.e. is meant as an
// address and must never be handed to a host-name resolver.
bool looksLikeDottedQuad(const QString &text);

// "a.b.c.d" for four octets, first octet first.
QString dottedQuadText(const uint8_t ip[4]);
// The address as one number, first octet in the high byte.
uint32_t ipv4Number(const uint8_t ip[4]);
