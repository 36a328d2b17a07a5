// The flash jobs' steps, their texts and result codes, and the start and end
// steps around every job.
#include "jobs/flash_steps.h"

#include "jobs/box_crc.h"
#include "jobs/image_file.h"
#include "jobs/lock_bits.h"
#include "jobs/port_failure.h"
#include "jobs/running_job.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

#include <QThread>
#include <exception>

namespace {

constexpr int kChunk = 1024;                  // image bytes per upload frame
constexpr int kFrameBytes = kChunk + 15;      // the longest frame of the job: one upload
constexpr int kSettleAfterUploadMs = 100;     // the box stores the last chunk before the CRC request
constexpr int kRateIntervalMs = 1000;         // the rate and time left are rebuilt at most this often
// Inactivity time-outs (whole seconds) per step: the box is silent while it
// checksums up to 32 MiB or copies a block; erases send progress often.
constexpr int32_t kLockBitsTimeoutS = 2;
constexpr int32_t kEraseTimeoutS = 3;
constexpr int32_t kCopyTimeoutS = 9;
constexpr int32_t kIdleTimeoutS = 1;          // the engine's time-out between jobs
constexpr int32_t kUploadTimeoutS = 1;        // the box answers a chunk as soon as it has stored it
constexpr int kRatePanel = 2;                 // status-bar panel of the transfer figures
constexpr int32_t kPercent = 100;             // the bar's range during erases
const char kEraseAfterText[] = "\"flash erase\"...";   // the same in every language

QString eraseFailedText()
{
    return LangText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!"));
}

// Start and end steps shared by every way into a flash job.
class FlashRun {
public:
    explicit FlashRun(kx_context *ctx) : m_ctx(ctx), m_panel(ctx->io.panel), m_debugLevel(DebugLevel), m_job(ctx)
    {
        m_panel->EnableButtons(false);
    }
    int savedDebugLevel() const { return m_debugLevel; }

    FlashResult finish(FlashResult result)
    {
        // A failed step was the job's last request: the error box comes after the write phase.
        leaveWritePhase(m_ctx);
        // An unreadable file and a lost link have had their own error box.
        if (failed(result) && result != FlashResult::FileUnreadable && result != FlashResult::LinkLost)
            m_panel->messageBox(Panel::MsgKind::Error, m_panel->statusText());
        DebugLevel = m_debugLevel;
        m_panel->setPanelText(kRatePanel, QString());
        m_ctx->reply_timeout = kIdleTimeoutS;
        m_ctx->yield_1ms = 0;
        m_job.end();
        m_panel->EnableButtons(true);
        return result;
    }

private:
    kx_context *m_ctx;
    Panel *m_panel;
    int m_debugLevel;
    RunningJob m_job;
};

// The body, with every unexpected error (a component that failed) on the abort path.
FlashResult runBody(kx_context *ctx, const BoxInfo &info, const QByteArray &image, int debugLevel,
                    const FlashBody &body)
{
    try {
        FlashSteps steps(ctx, info, debugLevel);
        const FlashResult result = body(steps, image);
        // A step that failed because the port went away or refused its frame
        // is not the box's failure: the link is gone.
        if (!failed(result) || !linkLost(ctx))
            return result;
        reportLinkLost(ctx, steps.step());
        return FlashResult::LinkLost;
    } catch (const std::exception &) {
    }
    ctx->io.panel->messageBox(Panel::MsgKind::Error, LangText(62, QStringLiteral("Aborted by User, Exiting")));
    return FlashResult::Aborted;
}

} // namespace

QString uploadRateText(int32_t sent, int32_t total, int64_t elapsedMs)
{
    if (elapsedMs < kRateIntervalMs || sent <= 0)
        return QString();
    const int64_t seconds = elapsedMs / 1000;
    const auto rate = int64_t(double(sent) / double(seconds) / 1024.0);
    QString text = QString::asprintf(LangText(56, QStringLiteral("uploading (%u kb/s)")).toUtf8().constData(),
                                     unsigned(rate));
    auto left = int64_t(double(total - sent) / (double(sent) / double(seconds)));
    const auto minutes = int64_t(double(left) / 60.0);
    left -= 60 * minutes;
    return text + QLatin1String("   ")
           + QString::asprintf(
               LangText(57, QStringLiteral("approx. %2.2u minutes and %2.2u seconds left")).toUtf8().constData(),
               unsigned(minutes), unsigned(left));
}

FlashSteps::FlashSteps(kx_context *ctx, const BoxInfo &info, int debugLevel)
    : m_ctx(ctx), m_panel(ctx->io.panel), m_info(info), m_debugLevel(debugLevel)
{
}

void FlashSteps::show(const QString &text, bool repaint)
{
    m_step = text;
    m_panel->SetStatusText(text, repaint);
    m_panel->AddLogLine(text);
}

FlashResult FlashSteps::fail(FlashResult code, const QString &text, bool logLine)
{
    m_panel->setProgressPos(0);
    m_panel->SetStatusText(text);
    if (logLine)
        m_panel->AddLogLine(text);
    return code;
}

ImageInspection FlashSteps::inspect(const QByteArray &image, bool *eraseAfterCopy)
{
    *eraseAfterCopy = false;
    if (!m_info.canErase())
        return ImageInspection{};
    const ImageInspection inspection = inspectImage(image, m_info);
    logInspection(m_panel, inspection, m_info);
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
    DebugLevel = 0;   // no per-frame protocol lines while thousands of frames go out
    m_ctx->yield_1ms = 0;   // the upload's waits do not sleep
    // Set here, not left from the step before: after a block comparison or a
    // copy the long time-out would make each lost chunk answer cost 9 s.
    m_ctx->reply_timeout = kUploadTimeoutS;
    *crc = 0xFFFFFFFFu;
    m_panel->setProgressMax(int(m_total));
    m_panel->setProgressPos(int(m_sent));
    show(LangText(18, QStringLiteral("Uploading file to box...")));
    const int64_t start = kxtest_now_ms();
    int64_t lastShown = start;
    int32_t ram = m_info.KX_RAMBUFFER;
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
        m_panel->setProgressPos(int(m_sent));
        const int64_t now = kxtest_now_ms();
        if ((now - lastShown) / kRateIntervalMs >= 1) {
            lastShown = now;
            const QString rate = uploadRateText(int32_t(m_sent), int32_t(m_total), m_uploadMs + now - start);
            if (!rate.isEmpty())
                m_panel->setPanelText(kRatePanel, rate);
        }
        m_panel->doEvents();
    }
    m_uploadMs += kxtest_now_ms() - start;

    m_panel->setPanelText(kRatePanel, QString());
    DebugLevel = m_debugLevel;
    QThread::msleep(kSettleAfterUploadMs);
    m_ctx->yield_1ms = 1;
    m_ctx->reply_timeout = kStepCrcTimeoutS;
    return FlashResult::Done;
}

FlashResult FlashSteps::checkRam(const uint8_t *bytes, int32_t length, uint32_t crc)
{
    show(LangText(55, QStringLiteral("calculating CRC32 on STB...")));
    const CrcVerdict memCrc = compareBoxCrc(m_ctx, m_info.KX_RAMBUFFER, bytes, length, crc, kStepCrcTimeoutS).verdict;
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
    m_ctx->reply_timeout = kLockBitsTimeoutS;
    if (m_info.hasLockBits())
        enterWritePhase(m_ctx);
    if (m_info.hasLockBits() && doClearLockbits(m_ctx, m_info) != LockBitsResult::Done)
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
    m_panel->setProgressMax(m_info.KX_COPYPROGRESSMAX);
    m_panel->setProgressPos(0);
    m_ctx->reply_timeout = kCopyTimeoutS;
    enterWritePhase(m_ctx);
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flashcopy(m_ctx, frame, sizeof frame, address, m_info.KX_RAMBUFFER, length);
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
    const CrcVerdict flashCrc = compareBoxCrc(m_ctx, m_info.KX_FLASHBASE, bytes, length, crc, kStepCrcTimeoutS).verdict;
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
    m_panel->messageBox(Panel::MsgKind::Information, LangText(31, QStringLiteral("Box was flashed successfully")));
    return FlashResult::Done;
}


int32_t FlashSteps::eraseRequest(int32_t address, int32_t length)
{
    m_panel->setProgressMax(kPercent);
    m_panel->setProgressPos(0);
    m_ctx->reply_timeout = kEraseTimeoutS;
    uint8_t frame[KX_SMALL_FRAME] = {};
    kxtest_build_flasherase(m_ctx, frame, sizeof frame, address, length);
    return kxtest_request(m_ctx, frame, sizeof frame, KX_TRANSPORT_SESSION);
}

FlashResult runFlashFromFile(kx_context *ctx, const BoxInfo &info, const QString &filter, const FlashBody &body)
{
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    FlashRun run(ctx);
    Panel *panel = ctx->io.panel;
    const QString path = panel->chooseImageToOpen(filter);
    // The port went away while the dialog was open: nothing more is asked or sent.
    if (linkLost(ctx)) {
        reportLinkLost(ctx, QString());
        return run.finish(FlashResult::LinkLost);
    }
    if (path.isEmpty())
        return run.finish(FlashResult::Cancelled);
    kxtest_log(panel, 1, path, true);
    QByteArray image;
    const FlashResult loaded = loadFlashImage(panel, model, path, &image);
    if (loaded != FlashResult::Done)
        return run.finish(loaded);
    return run.finish(runBody(ctx, model, image, run.savedDebugLevel(), body));
}

FlashResult runFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image, const FlashBody &body)
{
    const BoxInfo model = info;
    FlashRun run(ctx);
    const FlashResult checked = checkImageSize(ctx->io.panel, model, image.size());
    if (checked != FlashResult::Done)
        return run.finish(checked);
    return run.finish(runBody(ctx, model, image, run.savedDebugLevel(), body));
}
