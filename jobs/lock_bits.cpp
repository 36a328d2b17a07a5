// Lock bits: one clear for the whole flash, one protect per boot block.
#include "jobs/lock_bits.h"

#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {
// The mode byte of a lock-bit request: 0 clears, 1 protects.
enum : uint8_t { kModeClear = 0, kModeSet = 1 };

// Sends one lock-bit request for one block; the box answers 1 or more when done.
bool flashLock(kx_context *ctx, uint8_t mode, int32_t address)
{
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flashlock(ctx, frame, sizeof frame, mode, address, 1);
    return kxtest_request(ctx, frame, sizeof frame, KX_TRANSPORT_SESSION) >= 1;
}
} // namespace

LockBitsResult doClearLockbits(kx_context *ctx, const BoxInfo &info)
{
    Panel *panel = ctx->io.panel;
    kxtest_log(panel, 1, QString(), true);
    panel->SetStatusText(LangText(13, QStringLiteral("clearing lockbits...")));
    // One clear at the flash base covers the whole flash; if it fails, only the status text says
    // so, and the boot blocks are still protected below.
    const bool cleared = flashLock(ctx, kModeClear, info.KX_FLASHBASE);
    panel->SetStatusText(cleared ? LangText(15, QStringLiteral("clearing lockbits done..."))
                                 : LangText(14, QStringLiteral("clearing lockbits failed...")));

    // The offset is 64-bit, so adding a block cannot overflow, and a block size of 0 or less ends
    // the loop before any request. Example: OS size 0x1C0000, flash size 0x200000 and block
    // 0x20000 give offsets 0x1C0000 and 0x1E0000, two requests.
    for (int64_t offset = info.KX_FLASHOSSIZE; offset < info.KX_FLASHSIZE && info.KX_BLOCKSIZE > 0;
         offset += info.KX_BLOCKSIZE) {
        const int32_t address = int32_t(info.KX_FLASHBASE + offset);
        kxtest_log(panel, 2, QString::asprintf("protecting block at 0x%08X", unsigned(address)), true);
        // The first failed protect ends the job; later blocks stay untried.
        if (!flashLock(ctx, kModeSet, address)) {
            panel->SetStatusText(LangText(16, QStringLiteral("setting lockbits failed...")), false);
            return LockBitsResult::Failed;
        }
    }
    panel->SetStatusText(LangText(17, QStringLiteral("setting lockbits done...")));
    return LockBitsResult::Done;
}
