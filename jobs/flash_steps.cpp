// The flash jobs' steps, their texts and result codes, and the end of every
// flash job inside its frame.
#include "jobs/flash_steps.h"

#include "jobs/box_crc.h"
#include "jobs/image_file.h"
#include "jobs/incremental_flash.h"
#include "jobs/lock_bits.h"
#include "jobs/port_failure.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"
#include "texts/shared_texts.h"

#include <QThread>

namespace {

constexpr int kChunk = 1024;                  // image bytes per upload frame
constexpr int kFrameBytes = kChunk + 15;      // the longest frame of the job: one upload
constexpr int kSettleAfterUploadMs = 100;     // the box stores the last chunk before the CRC request
constexpr int32_t kPercent = 100;             // the bar's range during erases
const char kEraseAfterText[] = "\"flash erase\"...";   // the same in every language

// A failure once the job has erased or written flash leaves it partly
// written: it must be flashed again before the box is switched off.
QString flashStateAdvice(const BoxInfo &info) { return flashPartlyWrittenText() + changedBlocksAdvice(info); }

QString eraseFailedText()
{
    return LangText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!"));
}

// The end of every flash job: the error box of a failure the job has not
// shown in a box of its own (an unreadable file, a lost link and a restart
// have had theirs; the abort path too).
// `touched`: the job had sent an erase or a copy.
JobResult<FlashResult> endFlash(const JobFrame &frame, const JobResult<FlashResult> &result, bool touched = false)
{
    if (failed(result.code) && result.code != FlashResult::FileUnreadable && result.code != FlashResult::LinkLost
        && result.code != FlashResult::BoxRestarted)
        frame.panel()->messageBox(Panel::MsgKind::Error,
                                  touched ? result.message + QLatin1String("\n\n") + flashStateAdvice(frame.info())
                                          : result.message);
    return result;
}

// The body in the frame, then the end of the flash job.
JobResult<FlashResult> runBody(JobFrame &frame, const QByteArray &image, const FlashBody &body)
{
    bool touched = false;
    const JobResult<FlashResult> result = frame.run<FlashResult>([&] {
        FlashSteps steps(frame);
        const FlashResult r = body(steps, image);
        touched = steps.flashTouched();
        return r;
    });
    return endFlash(frame, result, touched);
}

} // namespace

QString uploadRateText(int32_t sent, int32_t total, int64_t elapsedMs)
{
    return figuresText(MeteredStep::Upload, stepFigures(sent, total, elapsedMs));
}

FlashSteps::FlashSteps(JobFrame &frame) : m_frame(frame), m_ctx(frame.ctx()), m_panel(frame.panel()) {}

FlashResult FlashSteps::fail(FlashResult code, const QString &text, bool logLine)
{
    m_frame.fail(text, logLine);
    return code;
}

ImageInspection FlashSteps::inspect(const QByteArray &image, bool *eraseAfterCopy)
{
    *eraseAfterCopy = false;
    if (!info().canErase())
        return ImageInspection{};
    const ImageInspection inspection = inspectImage(image, info());
    logInspection(m_panel, inspection, info());
    *eraseAfterCopy = askEraseAfterCopy(m_panel, inspection);
    return inspection;
}

void FlashSteps::beginTransfer(int64_t totalBytes)
{
    m_total = totalBytes;
    m_sent = 0;
    m_uploadMs = 0;
}

FlashResult FlashSteps::upload(const uint8_t *bytes, int32_t length, uint32_t *crc)
{
    // Its own settings, not those of the step before: after a block
    // comparison or a copy the long time-out would make each lost chunk
    // answer cost 9 s.
    const JobFrame::StepScope waits(m_frame, Step::Upload);
    *crc = 0xFFFFFFFFu;
    m_panel->setProgressMax(int(m_total));
    m_panel->setProgressPos(int(m_sent));
    show(LangText(18, QStringLiteral("Uploading file to box...")));
    const int64_t start = kxtest_now_ms();
    // All uploads of the job are one transfer: the figures go on from the last one's.
    const MeterScope meter(m_ctx, MeteredStep::Upload, m_total, m_total, m_uploadMs);
    int32_t ram = info().KX_RAMBUFFER;
    uint8_t frame[kFrameBytes];
    for (int32_t sent = 0; sent < length;) {
        const int n = qMin(kChunk, length - sent);
        *crc = Crc32Update(*crc, bytes + sent, uint16_t(n));
        kxtest_build_upload(m_ctx, frame, sizeof frame, ram, bytes + sent, n);
        const int32_t answer = kxtest_request(m_ctx, frame, sizeof frame, KX_TRANSPORT_SESSION);
        ram += n;
        if (answer < 0)
            return fail(FlashResult::UploadFailed, LangText(19, QStringLiteral("ERROR, upload aborted!")));
        sent += n;
        m_sent += n;
        meteredProgress(m_ctx, m_sent);
        m_panel->doEvents();
    }
    m_uploadMs += kxtest_now_ms() - start;

    QThread::msleep(kSettleAfterUploadMs);
    return FlashResult::Done;
}

FlashResult FlashSteps::checkRam(const uint8_t *bytes, int32_t length, uint32_t crc)
{
    show(LangText(55, QStringLiteral("calculating CRC32 on STB...")));
    const JobFrame::StepScope waits(m_frame, Step::RamCheck);
    const CrcVerdict memCrc = compareBoxCrc(m_ctx, info().KX_RAMBUFFER, bytes, length, crc).verdict;
    if (memCrc == CrcVerdict::NoAnswer)
        return fail(FlashResult::MemCrcMissing, LangText(20, QStringLiteral("ERROR while getting memCRC32 from box!!")));
    if (memCrc == CrcVerdict::Differs)
        return fail(FlashResult::MemCrcMismatch,
                    LangText(21, QStringLiteral("ERROR, memCRC32 from box not equal local CRC32!!")));
    return FlashResult::Done;
}

FlashResult FlashSteps::lockBits()
{
    kxtest_flush(m_ctx);
    const JobFrame::StepScope waits(m_frame, Step::LockBits);
    if (info().hasLockBits())
        enterWritePhase(m_ctx);
    if (info().hasLockBits() && doClearLockbits(m_ctx, info()) != LockBitsResult::Done)
        return fail(FlashResult::LockBitsFailed, LangText(22, QStringLiteral("ERROR resetting lock-bits!!")), false);
    return FlashResult::Done;
}

FlashResult FlashSteps::erase(int32_t address, int32_t length)
{
    kxtest_flush(m_ctx);
    show(LangText(23, QStringLiteral("erasing flash...")), false);
    enterWritePhase(m_ctx);
    if (eraseRequest(address, length) < length)
        return fail(FlashResult::EraseFailed, eraseFailedText());
    return FlashResult::Done;
}

FlashResult FlashSteps::copy(int32_t address, int32_t length)
{
    kxtest_flush(m_ctx);
    show(LangText(25, QStringLiteral("box is flashing from its memory...")));
    m_panel->setProgressMax(info().KX_COPYPROGRESSMAX);
    m_panel->setProgressPos(0);
    const JobFrame::StepScope waits(m_frame, Step::Copy);
    const MeterScope meter(m_ctx, MeteredStep::Copy, length, info().KX_COPYPROGRESSMAX);
    enterWritePhase(m_ctx);
    m_touched = true;
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flashcopy(m_ctx, frame, sizeof frame, address, info().KX_RAMBUFFER, length);
    const int32_t copied = kxtest_request(m_ctx, frame, sizeof frame, KX_TRANSPORT_SESSION);
    if (copied < length)
        return fail(FlashResult::CopyFailed,
                    QString::asprintf(LangText(26, QStringLiteral("ERROR, flash-copy failed (RC=%d), box will be "
                                                                  "unusable now!!")).toUtf8().constData(),
                                      copied));
    m_panel->setProgressPos(m_panel->progressMax());
    return FlashResult::Done;
}

FlashResult FlashSteps::checkFlash(const uint8_t *bytes, int32_t length, uint32_t crc)
{
    kxtest_flush(m_ctx);
    show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
    const JobFrame::StepScope waits(m_frame, Step::FlashCheck);
    const CrcVerdict flashCrc = compareBoxCrc(m_ctx, info().KX_FLASHBASE, bytes, length, crc).verdict;
    if (flashCrc == CrcVerdict::NoAnswer)
        return fail(FlashResult::FlashCrcMissing, LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
    if (flashCrc == CrcVerdict::Differs)
        return fail(FlashResult::FlashCrcMismatch,
                    LangText(29, QStringLiteral("ERROR, CRC32 on flash from box not equal local CRC32!!")));
    return FlashResult::Done;
}

FlashResult FlashSteps::eraseAfterCopy(const ImageInspection &inspection)
{
    kxtest_flush(m_ctx);
    show(QLatin1String(kEraseAfterText), false);
    enterWritePhase(m_ctx);
    const bool erased = eraseRequest(inspection.eraseStart, inspection.eraseSize) >= inspection.eraseSize;
    writesDone();   // always a job's last write
    return erased ? FlashResult::Done : fail(FlashResult::EraseAfterFailed, eraseFailedText());
}

void FlashSteps::writesDone() { leaveWritePhase(m_ctx); }

FlashResult FlashSteps::succeed()
{
    m_panel->setProgressPos(m_panel->progressMax());
    show(LangText(30, QStringLiteral("OK, flash-copy succeeded")));
    m_panel->AddLogLine(LangText(134, QStringLiteral("Switch the box off and on to start the new firmware.")));
    m_panel->messageBox(Panel::MsgKind::Information, LangText(31, QStringLiteral("Box was flashed successfully")));
    return FlashResult::Done;
}


int32_t FlashSteps::eraseRequest(int32_t address, int32_t length)
{
    m_touched = true;
    m_panel->setProgressMax(kPercent);
    m_panel->setProgressPos(0);
    const JobFrame::StepScope waits(m_frame, Step::Erase);
    const MeterScope meter(m_ctx, MeteredStep::Erase, length, kPercent);
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flasherase(m_ctx, frame, sizeof frame, address, length);
    return kxtest_request(m_ctx, frame, sizeof frame, KX_TRANSPORT_SESSION);
}

JobResult<FlashResult> runFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice,
                                        const FlashBody &body)
{
    JobFrame frame(ctx, info);
    QByteArray image;
    const FlashResult loaded = chooseAndLoadImage(frame, choice, &image);
    if (loaded != FlashResult::Done)
        return endFlash(frame, frame.finish(loaded));
    return runBody(frame, image, body);
}

JobResult<FlashResult> runFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image,
                                     const FlashBody &body)
{
    JobFrame frame(ctx, info);
    return runFlashImageIn(frame, image, body);
}

JobResult<FlashResult> runFlashImageIn(JobFrame &frame, const QByteArray &image, const FlashBody &body)
{
    const FlashResult checked = checkImageSize(frame, image.size());
    if (checked != FlashResult::Done)
        return endFlash(frame, frame.finish(checked));
    return runBody(frame, image, body);
}
