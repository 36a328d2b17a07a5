/*
 * Inspects an image offline, without any box. It looks up the model's loader table and reads the
 * image, bounded by that model's flash size. It then prints what inspectImage found: the size, the
 * blocks examined, the jffs2 magic offset and any erase after the copy. Each failure prints an
 * error on the panel and returns its exit code; success returns EXIT_READY.
 */
#include "cli/inspect_command.h"

#include "boot/loader.h"
#include "front/exit_codes.h"
#include "cli/terminal_panel.h"
#include "cli/commands.h"
#include "jobs/image_inspection.h"
#include "texts/lang_text.h"

#include <memory>

namespace {
// The model as the box's banner names it; "SOLAN318" is the spelling without the blank.
bool modelTable(const QString &model, LoaderRecord *rec)
{
    // The name as given is tried first; only when that fails is "SOLAN318" rewritten to "SOLAN
    // 318", so both spellings reach the same table.
    return GetLoader(rec, model) || GetLoader(rec, QString(model).replace(QLatin1String("SOLAN318"), QLatin1String("SOLAN 318")));
}

QString hex(int32_t value)
{
    // The cast to unsigned prints a negative value as its bit pattern, so -1 shows as 0xFFFFFFFF
    // rather than with a minus sign.
    return QString::asprintf("0x%X", uint32_t(value));
}
} // namespace

int runInspect(TerminalPanel &panel, const QString &model, const QString &imagePath)
{
    // The record lives on the heap and unique_ptr frees it on every return path.
    auto rec = std::make_unique<LoaderRecord>();
    if (!modelTable(model, rec.get())) {
        panel.error(QStringLiteral("morvaup-cli: ")
                    + LangText(228, QStringLiteral("unknown model \"%1\"; the models are KX210, KX23xx, SOLAN318 "
                                                   "(or \"SOLAN 318\"), KX4000 and KX4020"))
                          .arg(model));
        return EXIT_BAD_ARGUMENTS;
    }
    const BoxInfo &info = rec->info;
    QByteArray image;
    // The model's flash size bounds the image; the refusal carries both the message and the exit
    // status that are passed on.
    if (const Refusal refusal = readImage(imagePath, model, info.KX_FLASHOSSIZE, &image); refusal.refused()) {
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    const ImageInspection found = inspectImage(image, info);
    panel.outLine(LangText(229, QStringLiteral("image: %1 for the %2")).arg(imagePath, model));
    panel.outLine(LangText(230, QStringLiteral("size: %1 bytes")).arg(hex(found.imgSize)));
    panel.outLine(LangText(231, QStringLiteral("blocks examined: %1")).arg(found.blocksExamined));
    // A magic offset of zero is treated as no magic found and shown as "none".
    panel.outLine(LangText(232, QStringLiteral("jffs2 magic: %1"))
                      .arg(found.magicOffset ? hex(found.magicOffset) : LangText(233, QStringLiteral("none"))));
    panel.outLine(found.eraseOffered() ? LangText(234, QStringLiteral("erase after copy: %1, %2 bytes"))
                                             .arg(hex(found.eraseStart), hex(found.eraseSize))
                                       : LangText(235, QStringLiteral("erase after copy: not offered")));
    return EXIT_READY;
}
