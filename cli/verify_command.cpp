#include "cli/verify_command.h"

#include "boot/box_info.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/terminal_panel.h"
#include "jobs/box_crc.h"
#include "jobs/incremental_flash.h"
#include "jobs/port_failure.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "texts/lang_text.h"

namespace {
// The box reads up to the whole OS area for its CRC-32: the time the backup's
// CRC request over that area allows.
constexpr int kFlashCrcTimeoutS = 12;
constexpr int kDefaultTimeoutS = 1;   // the session's value between jobs

// "N of M blocks differ" and the offsets of those blocks; false when a block's CRC did not come.
bool listDifferingBlocks(kx_context *ctx, TerminalPanel &panel, const BoxInfo &info, const QByteArray &image)
{
    const BlockComparison blocks = compareFlashBlocks(ctx, info, image, int32_t(image.size()));
    ctx->reply_timeout = kDefaultTimeoutS;
    if (!blocks.answered)
        return false;
    panel.outLine(QString::asprintf(LangText(89, QStringLiteral("%d of %d blocks differ")).toUtf8().constData(),
                                    int(blocks.differing.size()), int(blocks.compared)));
    for (int32_t offset : blocks.differing)
        panel.outLine(QString::asprintf("block at offset 0x%06X differs", unsigned(offset)));
    return true;
}
}

int runVerify(kx_context *ctx, TerminalPanel &panel, const BoxInfo &info, const QString &imagePath, bool listBlocks)
{
    QByteArray image;
    if (const Refusal refusal = readImage(imagePath, ctx->io.modelName, info.KX_FLASHOSSIZE, &image); refusal.refused()) {
        panel.error(refusal.message);
        return refusal.exitCode;
    }
    const uint32_t local = crc32Of(reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size()));

    kxtest_flush(ctx);
    panel.AddLogLine(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    const BoxCrc answer = compareBoxCrc(ctx, info.KX_FLASHBASE, bytes, int32_t(image.size()), local, kFlashCrcTimeoutS);
    ctx->reply_timeout = kDefaultTimeoutS;

    if (answer.verdict == CrcVerdict::NoAnswer && portFailed(ctx)) {
        panel.error(QStringLiteral("morvaup-cli: verify %1: the link to the box failed: %2").arg(imagePath, ctx->io.sendError));
        return EXIT_PORT_UNUSABLE;
    }
    if (answer.verdict == CrcVerdict::NoAnswer) {
        panel.error(QStringLiteral("morvaup-cli: verify %1: no CRC from the box").arg(imagePath));
        return EXIT_NO_ANSWER;
    }
    panel.outLine(QString::asprintf("verify: image CRC-32 0x%08X, flash CRC-32 0x%08X over 0x%X bytes from 0x%08X",
                                    local, answer.boxValue, unsigned(image.size()), uint32_t(info.KX_FLASHBASE)));
    if (listBlocks && !listDifferingBlocks(ctx, panel, info, image)) {
        panel.error(QStringLiteral("morvaup-cli: verify %1: no CRC from the box for a block").arg(imagePath));
        return EXIT_NO_ANSWER;
    }
    if (answer.verdict == CrcVerdict::Differs) {
        panel.error(QStringLiteral("morvaup-cli: verify %1: flash differs from the image").arg(imagePath));
        return EXIT_NO_ANSWER;
    }
    panel.outLine(QStringLiteral("verify %1: flash holds the image").arg(imagePath));
    return EXIT_READY;
}
