// Image inspection: block scan for the jffs2 magic and the erase range after the copy.
#include "jobs/image_inspection.h"

#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {
// Bytes read at the start of each examined block; the magic is the first two.
constexpr int kBlockHeadBytes = 16;
constexpr uint8_t kJffs2Magic[2] = {0x19, 0x85};
// The only place where a jffs2 file system may begin for the erase to be offered.
constexpr int32_t kJffs2Offset = 0x600000;
} // namespace

int32_t blocksToExamine(int32_t imgSize, int32_t blockSize)
{
    if (blockSize <= 0 || imgSize <= 0)
        return 0;
    const int32_t whole = imgSize / blockSize;
    const int64_t twiceRest = int64_t(imgSize % blockSize) * 2;
    if (twiceRest > blockSize || (twiceRest == blockSize && whole % 2 == 1))
        return whole + 1;
    return whole;
}

ImageInspection inspectImage(const QByteArray &image, const BoxInfo &info)
{
    ImageInspection r;
    r.imgSize = int32_t(image.size());
    if (!info.canErase())
        return r;
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    r.blocksExamined = blocksToExamine(r.imgSize, info.KX_BLOCKSIZE);
    for (int32_t i = 0; i < r.blocksExamined; ++i) {
        const int64_t at = int64_t(i) * info.KX_BLOCKSIZE;
        const int64_t head = qMin<int64_t>(kBlockHeadBytes, r.imgSize - at);
        if (head >= 2 && bytes[at] == kJffs2Magic[0] && bytes[at + 1] == kJffs2Magic[1]) {
            r.magicOffset = int32_t(at);
            break;
        }
    }

    // The first block boundary at or after the magic (or strictly after the
    // image), never beyond the end of the OS area.
    int64_t s = r.magicOffset != 0 ? r.magicOffset : int64_t(r.imgSize) + 1;
    if (s < info.KX_FLASHOSSIZE && info.KX_BLOCKSIZE > 0 && s % info.KX_BLOCKSIZE != 0)
        s = qMin<int64_t>((s / info.KX_BLOCKSIZE + 1) * info.KX_BLOCKSIZE, info.KX_FLASHOSSIZE);
    r.candidateStart = int32_t(s);
    r.candidateSize = int32_t(info.KX_FLASHOSSIZE - s);
    const bool reachesEnd = s >= info.KX_FLASHOSSIZE;
    const bool misplacedFs = r.magicOffset != 0 && r.magicOffset != kJffs2Offset;
    if (!reachesEnd && !misplacedFs) {
        r.eraseStart = info.KX_FLASHBASE + r.candidateStart;
        r.eraseSize = r.candidateSize;
    }
    return r;
}

void logInspection(Panel *panel, const ImageInspection &r, const BoxInfo &info)
{
    auto line = [panel](const char *format, int32_t value) {
        kxtest_log(panel, 1, QString::asprintf(format, unsigned(value)), true);
    };
    line("imgSize 0x%X", r.imgSize);
    line("Found Jffs2 magic at 0x%X", r.magicOffset);
    line("BoxInfo.KX_FLASHOSSIZE 0x%X", info.KX_FLASHOSSIZE);
    line("EraseStart 0x%X", r.candidateStart);
    line("EraseSize 0x%X", r.candidateSize);
    line("EraseStart 0x%X", r.eraseOffered() ? r.eraseStart - info.KX_FLASHBASE : 0);
    line("EraseSize 0x%X", r.eraseSize);
}

bool askEraseAfterCopy(Panel *panel, const ImageInspection &r)
{
    if (r.eraseOffered()) {
        // The question's text says nothing of the range: the line before it does.
        panel->AddLogLine(QString::asprintf(
            LangText(133, QStringLiteral("A flash-erase during the process erases 0x%X bytes from flash address 0x%08X, "
                                         "after the copy."))
                .toUtf8()
                .constData(),
            unsigned(r.eraseSize), unsigned(r.eraseStart)));
        return panel->messageBox(Panel::MsgKind::Question,
                                 LangText(63, QStringLiteral("Perform a flash-erase during the process?")));
    }
    kxtest_log(panel, 0,
               logLineText(LangText(73, QStringLiteral("Found no valid jffs2 in image, flash-erase not supported"))),
               true);
    return false;
}
