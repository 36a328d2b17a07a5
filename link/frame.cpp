// The frame's checksum and big-endian fields.
#include "link/frame.h"

int kxtest_length(const uint8_t *frame) { return (frame[2] << 8) | frame[3]; }

uint8_t kxtest_checksum(const uint8_t *frame)
{
    uint8_t sum = 0;
    // The sum includes the checksum byte itself, so a frame finished by FrameWriter XORs to 0; a
    // length field of 0 gives 0.
    for (int i = kxtest_length(frame) - 1; i >= 0; --i)
        sum ^= frame[i];
    return sum;
}

uint8_t kxtest_byte(int32_t value, int n)
{
    // For example, n=2 of 0x1234 shifts right by 8 and keeps 0x12.
    return uint8_t(uint32_t(value) >> (8 * (n - 1)));
}

int32_t kxtest_get32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
