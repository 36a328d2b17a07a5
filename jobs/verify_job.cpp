// The verify job: the image's CRC-32 against the box's over the same flash
// range, the block list when asked for, and the outcome shown after every end.
#include "jobs/verify_job.h"

#include "jobs/box_crc.h"
#include "jobs/image_file.h"
#include "jobs/job_frame.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {

// Compares the image with the box's flash; the result goes in `out`.
VerifyResult compare(JobFrame &frame, const QByteArray &image, bool listBlocks, VerifyOutcome *out)
{
    kx_context *ctx = frame.ctx();
    const BoxInfo &info = frame.info();
    out->length = int32_t(image.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    out->imageCrc = crc32Of(bytes, size_t(out->length));

    kxtest_flush(ctx);
    frame.show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
    const BoxCrc answer = [&] {
        const JobFrame::StepScope waits(frame, Step::VerifyCheck);
        return compareBoxCrc(ctx, info.KX_FLASHBASE, bytes, out->length, out->imageCrc);
    }();
    out->flashCrc = answer.boxValue;
    if (answer.verdict == CrcVerdict::NoAnswer)
        return VerifyResult::CrcMissing;
    if (listBlocks) {
        {
            const JobFrame::StepScope waits(frame, Step::BlockCompare);
            out->blocks = compareFlashBlocks(ctx, info, image, out->length);
        }
        if (!out->blocks.answered)
            return VerifyResult::BlockCrcMissing;
        frame.show(QString::asprintf(LangText(89, QStringLiteral("%d of %d blocks differ")).toUtf8().constData(),
                                     int(out->blocks.differing.size()), int(out->blocks.compared)));
        const QString blockText = LangText(118, QStringLiteral("block at offset 0x%06X differs"));
        for (int32_t offset : out->blocks.differing)
            frame.panel()->AddLogLine(QString::asprintf(blockText.toUtf8().constData(), unsigned(offset)));
    }
    return answer.verdict == CrcVerdict::Differs ? VerifyResult::Differs : VerifyResult::Holds;
}

// The outcome in the status line, the log and a box, and as the job's text.
void tell(JobFrame &frame, Panel::MsgKind kind, const QString &text)
{
    frame.show(text);
    frame.setMessage(text);
    frame.panel()->messageBox(kind, text);
}

void report(JobFrame &frame, VerifyResult result)
{
    Panel *panel = frame.panel();
    switch (result) {
    case VerifyResult::Holds:
        return tell(frame, Panel::MsgKind::Information, LangText(116, QStringLiteral("flash holds the image")));
    case VerifyResult::Differs:
        return tell(frame, Panel::MsgKind::Information, LangText(117, QStringLiteral("flash differs from the image")));
    case VerifyResult::CrcMissing:
    case VerifyResult::BlockCrcMissing:
        frame.fail(LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
        panel->messageBox(Panel::MsgKind::Error,
                          LangText(119, QStringLiteral("The box gave no CRC-32 of its flash, so the flash was not "
                                                       "compared with the image (nothing was written). Check the "
                                                       "cable and the box, then verify again.")));
        return;
    case VerifyResult::TooBig:
    case VerifyResult::Empty:
        // The status line and the log have said it when the image was read.
        panel->messageBox(Panel::MsgKind::Error, frame.message());
        return;
    case VerifyResult::LinkLost:         // reported with its step by the frame
    case VerifyResult::BoxRestarted:     // the same
    case VerifyResult::Aborted:          // the frame's abort box has said it
    case VerifyResult::FileUnreadable:   // its own error box has named the file and the reason
    case VerifyResult::Cancelled:
        return;
    }
}

// Why the image did not come to a comparison, as verify's result.
VerifyResult verifyResultOf(FlashResult why)
{
    switch (why) {
    case FlashResult::TooBig: return VerifyResult::TooBig;
    case FlashResult::Empty: return VerifyResult::Empty;
    case FlashResult::Cancelled: return VerifyResult::Cancelled;
    case FlashResult::LinkLost: return VerifyResult::LinkLost;
    default: return VerifyResult::FileUnreadable;
    }
}

// The outcome shown, with the job's text.
VerifyOutcome ended(JobFrame &frame, VerifyOutcome out)
{
    report(frame, out.result);
    out.message = frame.message();
    return out;
}

VerifyOutcome ended(JobFrame &frame, VerifyResult result)
{
    VerifyOutcome out;
    out.result = result;
    return ended(frame, out);
}

// The job on an image in memory, in its frame.
VerifyOutcome verifyIn(JobFrame &frame, const QByteArray &image, bool listBlocks)
{
    const FlashResult checked = checkImageSize(frame, image.size());
    if (checked != FlashResult::Done)
        return ended(frame, verifyResultOf(checked));
    VerifyOutcome out;
    out.result = frame.run<VerifyResult>([&] { return compare(frame, image, listBlocks, &out); }).code;
    return ended(frame, out);
}

} // namespace

VerifyOutcome doVerifyFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice, bool listBlocks)
{
    JobFrame frame(ctx, info);
    QByteArray image;
    const FlashResult loaded = chooseAndLoadImage(frame, choice, &image);
    if (loaded != FlashResult::Done)
        return ended(frame, verifyResultOf(loaded));
    return verifyIn(frame, image, listBlocks);
}

VerifyOutcome doVerifyImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image, bool listBlocks)
{
    JobFrame frame(ctx, info);
    return verifyIn(frame, image, listBlocks);
}
