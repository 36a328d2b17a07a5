#pragma once
// Image inspection: what the flash job will write and whether it may erase
// the rest of the OS area after the copy. The scan looks for the start of a
// jffs2 file system (node magic 0x19 0x85 at the start of a block); the range
// behind it, or behind the image, may be erased once the image is written.

#include "boot/box_info.h"

#include <QByteArray>
#include <cstdint>

class Panel;

struct ImageInspection {
    int32_t imgSize = 0;
    int32_t blocksExamined = 0;
    int32_t magicOffset = 0;     // 0: none found (a magic in block 0 counts as none)
    int32_t candidateStart = 0;  // the erase range before it is checked (offsets)
    int32_t candidateSize = 0;
    int32_t eraseStart = 0;      // flash address of the erase after the copy; 0: not offered
    int32_t eraseSize = 0;
    bool eraseOffered() const { return eraseStart != 0; }
};

// Blocks the scan looks at: the image size in blocks, rounded to the nearest
// whole number, halves to the even neighbour.
int32_t blocksToExamine(int32_t imgSize, int32_t blockSize);

// Scans only on models whose flash the tool erases itself (KX_CANERASE);
// elsewhere only imgSize is filled. Pure: no output, no question.
ImageInspection inspectImage(const QByteArray &image, const BoxInfo &info);

// The protocol-log lines of the scan and the erase range (level 1).
void logInspection(Panel *panel, const ImageInspection &inspection, const BoxInfo &info);

// Asks whether to erase the offered range after the copy; when none is
// offered, says so in the log (always shown) and returns false.
bool askEraseAfterCopy(Panel *panel, const ImageInspection &inspection);
