#pragma once
// The verify job: has the box's flash the image in it? One CRC-32 request
// over the image's length from KX_FLASHBASE, compared with the image's own
// CRC-32; with the block list asked for, one request per KX_BLOCKSIZE block
// as well. Only CRC requests are sent: nothing is written. Offered where the
// box can checksum its flash (KX_VERIFYFLASH).

#include "boot/box_info.h"
#include "jobs/incremental_flash.h"   // BlockComparison, ImageChoice

#include <QByteArray>
#include <QString>
#include <cstdint>

struct kx_context;

inline bool verifyOffered(const BoxInfo &info) { return info.verifiesFlash(); }

// Zero and positive values are outcomes (shown in an information box, or not
// at all when cancelled); negative values are failures with an error box.
enum class VerifyResult : int32_t {
    Holds = 0,              // the box's CRC-32 equals the image's
    Differs = 1,            // the box answered another CRC-32
    Cancelled = 2,          // the file chooser was cancelled; nothing sent
    Aborted = 3,            // an unexpected error (a component failed): "Aborted by User, Exiting"; the program ends
    TooBig = -1,            // larger than the model's OS area; nothing sent
    Empty = -2,             // an image of 0 bytes; nothing sent
    FileUnreadable = -3,    // the image file could not be read; nothing sent
    CrcMissing = -4,        // no CRC-32 of the image's range from the box
    BlockCrcMissing = -5,   // no CRC-32 of one of the blocks; the list is incomplete
    LinkLost = -6,          // the port or socket refused a request: the link is gone
    BoxRestarted = -7,      // the box restarted (its boot banner came again): text 129; nothing was written
};

constexpr bool failed(VerifyResult r) { return int32_t(r) < 0; }

// A CRC request that got no answer may stand for a link that went away.
constexpr bool linkCanCause(VerifyResult r) { return r == VerifyResult::CrcMissing || r == VerifyResult::BlockCrcMissing; }

struct VerifyOutcome {
    VerifyResult result = VerifyResult::Cancelled;
    QString message;           // the operator text of the result (see JobResult)
    uint32_t imageCrc = 0;     // the image's CRC-32
    uint32_t flashCrc = 0;     // the box's answer over the same range, when it gave one
    int32_t length = 0;        // bytes compared from KX_FLASHBASE: the image's size
    BlockComparison blocks;    // the block list, when it was asked for and the range answered
};

// The window (the file chooser with the model's filter) or the command
// line's `verify IMAGE` (the path given): the file read whole, then the job.
// `listBlocks` also compares block by block and lists the blocks that differ.
VerifyOutcome doVerifyFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice, bool listBlocks);

// An image already read.
VerifyOutcome doVerifyImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image, bool listBlocks);
