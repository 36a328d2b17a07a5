#include "jobs/box_crc.h"

#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;   // the register's value that reads as the box's -1
constexpr int32_t kConfirmShorterBy = 4;     // the second range leaves out the last CRC word's worth of bytes

bool askCrc(kx_context *ctx, int32_t address, int32_t length, int32_t *answer)
{
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_calccrc32(ctx, frame, sizeof frame, address, length);
    return kxtest_request_answered(ctx, frame, sizeof frame, KX_TRANSPORT_SESSION, answer);
}

} // namespace

BoxCrc compareBoxCrc(kx_context *ctx, int32_t address, const uint8_t *bytes, int32_t length, uint32_t ours)
{
    int32_t answer = -1;
    if (!askCrc(ctx, address, length, &answer))
        return {};
    const auto value = uint32_t(answer);
    if (value != kAllOnes)
        return {value == ours ? CrcVerdict::Match : CrcVerdict::Differs, value};
    // -1: the box failed, or its CRC is all ones. Only when ours is all ones
    // too can a second range tell the two apart.
    if (ours != kAllOnes || length <= kConfirmShorterBy)
        return {CrcVerdict::NoAnswer, value};
    const uint32_t oursShorter = crc32Of(bytes, size_t(length - kConfirmShorterBy));
    if (oursShorter == kAllOnes)
        return {CrcVerdict::NoAnswer, value};   // all ones again: nothing to tell them apart
    int32_t confirm = -1;
    if (!askCrc(ctx, address, length - kConfirmShorterBy, &confirm) || confirm == -1)
        return {CrcVerdict::NoAnswer, value};
    const bool confirmed = uint32_t(confirm) == oursShorter;
    kxtest_log(ctx->io.panel, 1,
               QString::asprintf("server: CRC-32 0xFFFFFFFF over 0x%X bytes at 0x%08X %s by the range 4 bytes shorter",
                                 unsigned(length), uint32_t(address), confirmed ? "confirmed" : "not confirmed"),
               true);
    return {confirmed ? CrcVerdict::Match : CrcVerdict::Differs, value};
}
