// The incremental flash: block comparisons first, then each run of differing
// blocks through the flash job's steps, then one check of the whole range.
#include "jobs/incremental_flash.h"

#include "jobs/box_crc.h"
#include "jobs/flash_job.h"
#include "jobs/flash_steps.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {

// The order is fixed: inspect, compare every block, then for each run upload, RAM check, lock bits
// once, erase and copy. After that comes one CRC check of the whole written range, then the
// optional lock bits and erase after the copy. The first result that is not Done ends the job with
// it.
FlashResult incrementalFlash(FlashSteps &steps, const QByteArray &image)
{
    const BoxInfo &info = steps.info();
    Panel *panel = steps.panel();
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    bool eraseAfter = false;
    const ImageInspection inspection = steps.inspect(image, &eraseAfter);
    // An image of 0x700000 bytes, with an erase offered at offset 0x600000 and accepted, gives
    // 0x600000 bytes to compare and write. Declined, it gives 0x700000.
    const int32_t length =
        writtenRange(int32_t(image.size()), inspection.eraseStart - info.KX_FLASHBASE, eraseAfter);

    // Nothing is written before every block has been compared.
    kxtest_flush(steps.ctx());
    steps.show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
    // The scope applies the BlockCompare wait settings only while the comparison runs; they end
    // when the lambda returns.
    const BlockComparison blocks = [&] {
        const JobFrame::StepScope waits(steps.frame(), Step::BlockCompare);
        return compareFlashBlocks(steps.ctx(), info, image, length);
    }();
    // A block with no answer stops the job before anything has been written.
    if (!blocks.answered)
        return steps.fail(FlashResult::FlashCrcMissing,
                          LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
    steps.show(QString::asprintf(LangText(89, QStringLiteral("%d of %d blocks differ")).toUtf8().constData(),
                                 int(blocks.differing.size()), int(blocks.compared)));
    for (int32_t offset : blocks.differing)
        kxtest_log(panel, 1, QString::asprintf("block at 0x%08X differs", unsigned(info.KX_FLASHBASE + offset)), true);
    // With no differing blocks there are no runs. The whole-range check and the success steps
    // still run.
    if (blocks.differing.isEmpty())
        steps.show(LangText(90, QStringLiteral("flash already holds the image, nothing written")));

    // Lock bits once, before the first erase of the job.
    bool unlocked = false;
    // With no runs, lock bits run only before the erase after the copy. With runs, they run before
    // the first run's erase.
    auto unlockOnce = [&] {
        if (unlocked)
            return FlashResult::Done;
        unlocked = true;
        return steps.lockBits();
    };
    const QList<BlockRun> runs = blockRuns(blocks.differing, info.KX_BLOCKSIZE, length);
    // The bar and the time left cover only the bytes of the runs, not the whole image.
    int64_t travelling = 0;
    for (const BlockRun &run : runs)
        travelling += run.length;
    steps.beginTransfer(travelling);
    for (const BlockRun &run : runs) {
        // The CRC starts at 0 for each run, and upload accumulates it over that run's bytes.
        uint32_t crc = 0;
        FlashResult r = steps.upload(bytes + run.offset, run.length, &crc);
        if (r == FlashResult::Done)
            r = steps.checkRam(bytes + run.offset, run.length, crc);
        if (r == FlashResult::Done)
            r = unlockOnce();
        // Models without KX_CANERASE copy without an erase first.
        if (r == FlashResult::Done && info.canErase())
            r = steps.erase(info.KX_FLASHBASE + run.offset, run.length);
        if (r == FlashResult::Done)
            r = steps.copy(info.KX_FLASHBASE + run.offset, run.length);
        if (r != FlashResult::Done)
            return r;
    }
    // When the erase after the copy follows, eraseAfterCopy ends the write phase instead.
    if (!eraseAfter)
        steps.writesDone();   // the last run's copy was the last write

    // The check covers the whole written range, so the unchanged blocks are verified as well as
    // the copied runs.
    FlashResult r = steps.checkFlash(bytes, length, crc32Of(bytes, size_t(length)));
    if (r == FlashResult::Done && eraseAfter)
        r = unlockOnce();
    if (r == FlashResult::Done && eraseAfter)
        r = steps.eraseAfterCopy(inspection);
    return r == FlashResult::Done ? steps.succeed() : r;
}

} // namespace

int32_t writtenRange(int32_t imageSize, int32_t eraseStartOffset, bool eraseAfterCopy)
{
    // eraseStartOffset counts only when the erase was chosen. An offset at or past the image end
    // leaves the image size.
    return eraseAfterCopy && eraseStartOffset < imageSize ? eraseStartOffset : imageSize;
}

BlockComparison compareFlashBlocks(kx_context *ctx, const BoxInfo &info, const QByteArray &image, int32_t length)
{
    BlockComparison result;
    Panel *panel = ctx->io.panel;
    const int32_t block = info.KX_BLOCKSIZE;
    if (block <= 0)
        return result;
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    // The length is clamped to the image. The block count rounds up: 0x30000 bytes in 0x20000
    // blocks give 2 blocks, the last one 0x10000 long.
    length = qMin<int32_t>(length, int32_t(image.size()));
    const int blocks = int((int64_t(length) + block - 1) / block);
    panel->setProgressMax(blocks);
    panel->setProgressPos(0);
    const MeterScope meter(ctx, MeteredStep::Compare, length, blocks);
    for (int32_t offset = 0; offset < length; offset += block) {
        const int32_t n = qMin(block, length - offset);
        const CrcVerdict answer =
            compareBoxCrc(ctx, info.KX_FLASHBASE + offset, bytes + offset, n, crc32Of(bytes + offset, size_t(n))).verdict;
        ++result.compared;
        // The block with no answer is still counted in compared, and the list stops there.
        if (answer == CrcVerdict::NoAnswer) {
            result.answered = false;
            return result;
        }
        if (answer == CrcVerdict::Differs)
            result.differing << offset;
        // Progress is reported after each block, in blocks.
        meteredProgress(ctx, result.compared);
    }
    return result;
}

// Offsets are expected in ascending order. Each one joins the previous run when it starts exactly
// at that run's end. With blocks of 0x20000 and a length of 0x70000, {0x20000, 0x60000} give
// (0x20000, 0x20000) and (0x60000, 0x10000).
QList<BlockRun> blockRuns(const QList<int32_t> &differing, int32_t blockSize, int32_t length)
{
    QList<BlockRun> runs;
    for (int32_t offset : differing) {
        const int32_t n = qMin(blockSize, length - offset);
        if (!runs.isEmpty() && runs.last().offset + runs.last().length == offset)
            runs.last().length += n;
        else
            runs << BlockRun{offset, n};
    }
    return runs;
}

JobResult<FlashResult> doIncrementalFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice)
{
    // Where the box cannot checksum its flash, the full flash job runs instead.
    if (!incrementalFlashOffered(info))
        return doFlashFromFile(ctx, info, choice);
    return runFlashFromFile(ctx, info, choice, incrementalFlash);
}

JobResult<FlashResult> doIncrementalFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image)
{
    if (!incrementalFlashOffered(info))
        return doFlashImage(ctx, info, image);
    return runFlashImage(ctx, info, image, incrementalFlash);
}

QString changedBlocksAdvice(const BoxInfo &info)
{
    if (!incrementalFlashOffered(info))
        return QString();
    // The leading space lets the advice be appended directly to a failure text.
    return QLatin1Char(' ')
           + LangText(135, QStringLiteral("Flashing again with \"Flash only changed blocks\" (--changed-only) "
                                          "writes only the blocks that differ."));
}
