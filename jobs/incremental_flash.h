#pragma once
// The incremental flash: the box checksums its flash block by block, and only
// the runs of blocks that differ from the image are uploaded, checked in box
// RAM, erased and copied. One CRC-32 over the whole written range decides
// success, as in the full flash. Offered where the box can checksum its flash
// (KX_VERIFYFLASH); elsewhere these functions run the full flash.

#include "boot/box_info.h"
#include "jobs/flash_result.h"
#include "jobs/flash_steps.h"   // ImageChoice
#include "jobs/job_result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

struct kx_context;

inline bool incrementalFlashOffered(const BoxInfo &info) { return info.verifiesFlash(); }

// After a flash that was cut off: " " and how flashing again with the changed
// blocks only mends it, where the model offers that; empty elsewhere.
QString changedBlocksAdvice(const BoxInfo &info);

// Bytes from KX_FLASHBASE the job writes: the image, cut at the start of the
// erase after the copy when that is chosen and begins inside the image.
int32_t writtenRange(int32_t imageSize, int32_t eraseStartOffset, bool eraseAfterCopy);

// The per-block answer: one KX_OP_CALCCRC32 per KX_BLOCKSIZE block of the
// first `length` bytes (the last block as long as bytes are left), compared
// with the CRC-32 of the image's bytes there, under the wait settings of the
// step the job is in.
struct BlockComparison {
    int32_t compared = 0;        // blocks asked about
    QList<int32_t> differing;    // offsets from KX_FLASHBASE, ascending
    bool answered = true;        // false: a block's CRC came back -1; the list is incomplete
};
BlockComparison compareFlashBlocks(kx_context *ctx, const BoxInfo &info, const QByteArray &image, int32_t length);

// Runs of consecutive differing blocks as (offset, length) within `length` bytes.
struct BlockRun {
    int32_t offset;
    int32_t length;
};
QList<BlockRun> blockRuns(const QList<int32_t> &differing, int32_t blockSize, int32_t length);

// The Flash button with "Flash only changed blocks" checked, or the command
// line's `--changed-only flash IMAGE`.
JobResult<FlashResult> doIncrementalFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice);
// An image already in memory.
JobResult<FlashResult> doIncrementalFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image);
