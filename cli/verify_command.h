#pragma once
// verify IMAGE on the command line: the image read and refused as the other
// commands' images are, the verify job (jobs/verify_job) run on it, and what
// only the command line prints: the two CRC-32 values and a closing line that
// names the image.

#include <QString>

struct kx_context;
struct BoxInfo;
class TerminalPanel;

// With `listBlocks`, the job also lists the blocks that differ.
// Returns the exit status: 0 the flash holds the image, 1 it differs, the
// box gave no CRC or the image is too big, 3 the link failed, 6 the image
// cannot be read.
int runVerify(kx_context *ctx, TerminalPanel &panel, const BoxInfo &info, const QString &imagePath, bool listBlocks);
