#pragma once
// The box's CRC-32 of a range of its RAM or flash, compared with ours.
//
// The box answers a KX_OP_CALCCRC32 with the register's value, and with -1
// when its calccrc32 fails: a CRC whose bits are all ones reads the same as a
// failure. An answer of -1 therefore never counts as a match by itself; when
// our value is 0xFFFFFFFF, a second request over the range less its last 4
// bytes must match our value for that shorter range.

#include <cstdint>

struct kx_context;

enum class CrcVerdict {
    Match,      // the box's CRC-32 equals ours
    Differs,    // the box answered with another value
    NoAnswer,   // no answer, or -1 that could not be told from a failure
};

struct BoxCrc {
    CrcVerdict verdict = CrcVerdict::NoAnswer;
    uint32_t boxValue = 0;   // the box's first answer, when it gave one
};

// Asks the box for the CRC-32 of `length` bytes at `address`, under the
// wait settings of the step the job is in, and compares it with `ours`, the
// CRC-32 of `bytes` (which the confirmation of an all-ones value reads).
BoxCrc compareBoxCrc(kx_context *ctx, int32_t address, const uint8_t *bytes, int32_t length, uint32_t ours);
