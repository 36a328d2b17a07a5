#pragma once
// The link frame: magic "KX", 16-bit big-endian total length, opcode,
// sequence number, payload and an XOR checksum over the whole frame; every
// integer on the wire is big-endian.

#include <cstdint>

enum : int {
    KX_FRAME_MAX = 2048,        // longest frame a receiver accepts
    KX_RXBUF_SIZE = 2049,       // assembly buffer and UDP slot size
    KX_FRAME_MIN = 7,           // magic, length, opcode, sequence number, checksum
    KX_SMALL_FRAME = 256,       // buffer for every fixed-size request
};

// XOR of the frame's bytes as far as its length field says; 0 for an intact frame.
uint8_t kxtest_checksum(const uint8_t *frame);
// Byte n (1 = least significant) of the 32-bit two's-complement form of value.
uint8_t kxtest_byte(int32_t value, int n);
int32_t kxtest_get32(const uint8_t *p);   // big-endian signed 32-bit
int kxtest_length(const uint8_t *frame);  // the length field
