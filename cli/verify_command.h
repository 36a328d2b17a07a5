#pragma once
// verify IMAGE: has the box's flash the image in it? One CRC-32 request over
// the image's length from the flash base, compared with the image's own
// running CRC-32; nothing is written.

#include <QString>

struct kx_context;
struct BoxInfo;
class TerminalPanel;

// With `listBlocks`, one CRC-32 request per block follows, and the offsets of
// the blocks that differ are printed.
// Returns the exit status: 0 the flash holds the image, 1 it differs, the
// box gave no CRC or the image is too big, 3 the link failed, 6 the image
// cannot be read.
int runVerify(kx_context *ctx, TerminalPanel &panel, const BoxInfo &info, const QString &imagePath, bool listBlocks);
