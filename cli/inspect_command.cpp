#include "cli/inspect_command.h"

#include "boot/loader.h"
#include "front/exit_codes.h"
#include "cli/terminal_panel.h"
#include "cli/commands.h"
#include "jobs/image_inspection.h"

#include <memory>

namespace {
// The model as the box's banner names it; "SOLAN318" is the spelling without the blank.
bool modelTable(const QString &model, LoaderRecord *rec)
{
    return GetLoader(rec, model) || GetLoader(rec, QString(model).replace(QLatin1String("SOLAN318"), QLatin1String("SOLAN 318")));
}

QString hex(int32_t value)
{
    return QString::asprintf("0x%X", uint32_t(value));
}
} // namespace

int runInspect(TerminalPanel &panel, const QString &model, const QString &imagePath)
{
    auto rec = std::make_unique<LoaderRecord>();
    if (!modelTable(model, rec.get())) {
        panel.error(QStringLiteral("morvaup-cli: unknown model \"%1\"; the models are KX210, KX23xx, SOLAN318 "
                                   "(or \"SOLAN 318\"), KX4000 and KX4020")
                        .arg(model));
        return EXIT_BAD_ARGUMENTS;
    }
    const BoxInfo &info = rec->info;
    QByteArray image;
    if (const Refusal refusal = readImage(imagePath, model, info.KX_FLASHOSSIZE, &image); refusal.refused()) {
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    const ImageInspection found = inspectImage(image, info);
    panel.outLine(QStringLiteral("image: %1 for the %2").arg(imagePath, model));
    panel.outLine(QStringLiteral("size: %1 bytes").arg(hex(found.imgSize)));
    panel.outLine(QStringLiteral("blocks examined: %1").arg(found.blocksExamined));
    panel.outLine(QStringLiteral("jffs2 magic: %1").arg(found.magicOffset ? hex(found.magicOffset) : QStringLiteral("none")));
    panel.outLine(found.eraseOffered()
                      ? QStringLiteral("erase after copy: %1, %2 bytes").arg(hex(found.eraseStart), hex(found.eraseSize))
                      : QStringLiteral("erase after copy: not offered"));
    return EXIT_READY;
}
