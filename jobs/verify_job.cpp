// The verify job: the image's CRC-32 against the box's over the same flash
// range, the block list when asked for, and the end steps after every outcome.
#include "jobs/verify_job.h"

#include "jobs/box_crc.h"
#include "jobs/image_file.h"
#include "jobs/port_failure.h"
#include "jobs/running_job.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"
#include "texts/shared_texts.h"

namespace {

// The box reads up to the whole OS area for its CRC-32: the time the backup's
// CRC request over that area allows.
constexpr int32_t kFlashCrcTimeoutS = 12;

// A log line, then the status line saying the same (a terminal prints it once).
void show(Panel *panel, const QString &text)
{
    panel->AddLogLine(text);
    panel->SetStatusText(text);
}

// A request that got no CRC: the link is gone (a refused frame or a serial
// port that went away), or the box did not answer.
VerifyResult noCrc(const kx_context *ctx, VerifyResult missing)
{
    return linkLost(ctx) ? VerifyResult::LinkLost : missing;
}

VerifyOutcome compare(kx_context *ctx, const BoxInfo &info, const QByteArray &image, bool listBlocks)
{
    Panel *panel = ctx->io.panel;
    VerifyOutcome out;
    out.length = int32_t(image.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    out.imageCrc = crc32Of(bytes, size_t(out.length));

    kxtest_flush(ctx);
    show(panel, LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
    const BoxCrc answer = compareBoxCrc(ctx, info.KX_FLASHBASE, bytes, out.length, out.imageCrc, kFlashCrcTimeoutS);
    out.flashCrc = answer.boxValue;
    if (answer.verdict == CrcVerdict::NoAnswer) {
        out.result = noCrc(ctx, VerifyResult::CrcMissing);
        return out;
    }
    if (listBlocks) {
        out.blocks = compareFlashBlocks(ctx, info, image, out.length);
        if (!out.blocks.answered) {
            out.result = noCrc(ctx, VerifyResult::BlockCrcMissing);
            return out;
        }
        show(panel, QString::asprintf(LangText(89, QStringLiteral("%d of %d blocks differ")).toUtf8().constData(),
                                      int(out.blocks.differing.size()), int(out.blocks.compared)));
        const QString blockText = LangText(118, QStringLiteral("block at offset 0x%06X differs"));
        for (int32_t offset : out.blocks.differing)
            panel->AddLogLine(QString::asprintf(blockText.toUtf8().constData(), unsigned(offset)));
    }
    out.result = answer.verdict == CrcVerdict::Differs ? VerifyResult::Differs : VerifyResult::Holds;
    return out;
}

// Start and end steps around every way into the job: the commands withdrawn
// and jobRunning set from before the file chooser to the end, the outcome
// shown, and the reply time-out the CRC requests change set back.
class VerifyRun {
public:
    explicit VerifyRun(kx_context *ctx)
        : m_ctx(ctx), m_panel(ctx->io.panel), m_replyTimeout(ctx->reply_timeout), m_job(ctx)
    {
        m_panel->EnableButtons(false);
    }

    VerifyOutcome finish(VerifyOutcome outcome)
    {
        m_ctx->reply_timeout = m_replyTimeout;
        report(outcome.result);
        m_job.end();
        m_panel->EnableButtons(true);
        return outcome;
    }

private:
    void report(VerifyResult result)
    {
        switch (result) {
        case VerifyResult::Holds:
            return tell(Panel::MsgKind::Information, LangText(116, QStringLiteral("flash holds the image")));
        case VerifyResult::Differs:
            return tell(Panel::MsgKind::Information, LangText(117, QStringLiteral("flash differs from the image")));
        case VerifyResult::CrcMissing:
        case VerifyResult::BlockCrcMissing:
            m_panel->setProgressPos(0);
            show(m_panel, LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
            m_panel->messageBox(Panel::MsgKind::Error,
                                LangText(119, QStringLiteral("The box gave no CRC-32 of its flash, so the flash was not "
                                                             "compared with the image (nothing was written). Check the "
                                                             "cable and the box, then verify again.")));
            return;
        case VerifyResult::LinkLost:
            m_panel->setProgressPos(0);
            return tell(Panel::MsgKind::Error, portLostText());
        case VerifyResult::TooBig:
        case VerifyResult::Empty:
            // The status line and the log have said it when the image was read.
            m_panel->messageBox(Panel::MsgKind::Error,
                                imageSizeRefusalText(result == VerifyResult::TooBig ? FlashResult::TooBig
                                                                                    : FlashResult::Empty));
            return;
        case VerifyResult::FileUnreadable:   // its own error box has named the file and the reason
        case VerifyResult::Cancelled:
            return;
        }
    }

    void tell(Panel::MsgKind kind, const QString &text)
    {
        show(m_panel, text);
        m_panel->messageBox(kind, text);
    }

    kx_context *m_ctx;
    Panel *m_panel;
    const int32_t m_replyTimeout;
    RunningJob m_job;
};

VerifyOutcome outcomeOf(VerifyResult result)
{
    VerifyOutcome out;
    out.result = result;
    return out;
}

VerifyResult sizeRefusal(FlashResult why)
{
    return why == FlashResult::TooBig ? VerifyResult::TooBig
           : why == FlashResult::Empty ? VerifyResult::Empty
                                       : VerifyResult::FileUnreadable;
}

} // namespace

VerifyOutcome doVerifyFromFile(kx_context *ctx, const BoxInfo &info, const QString &filter, bool listBlocks)
{
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    VerifyRun run(ctx);
    const QString path = ctx->io.panel->chooseImageToOpen(filter);
    if (path.isEmpty())
        return run.finish(outcomeOf(VerifyResult::Cancelled));
    QByteArray image;
    const FlashResult loaded = loadFlashImage(ctx->io.panel, model, path, &image);
    if (loaded != FlashResult::Done)
        return run.finish(outcomeOf(sizeRefusal(loaded)));
    return run.finish(compare(ctx, model, image, listBlocks));
}

VerifyOutcome doVerifyImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image, bool listBlocks)
{
    const BoxInfo model = info;
    VerifyRun run(ctx);
    const FlashResult checked = checkImageSize(ctx->io.panel, model, image.size());
    if (checked != FlashResult::Done)
        return run.finish(outcomeOf(sizeRefusal(checked)));
    return run.finish(compare(ctx, model, image, listBlocks));
}
