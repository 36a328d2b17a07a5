// The flash job: upload with a running CRC-32, RAM check, lock bits, erase,
// copy, flash check, erase after the copy, and the end steps after every outcome.
#include "jobs/flash_job.h"

#include "boot/loader.h"
#include "jobs/image_file.h"
#include "jobs/image_inspection.h"
#include "jobs/lock_bits.h"
#include "jobs/port_failure.h"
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
constexpr int32_t kCrcTimeoutS = 9;
constexpr int32_t kLockBitsTimeoutS = 2;
constexpr int32_t kEraseTimeoutS = 3;
constexpr int32_t kCopyTimeoutS = 9;
constexpr int32_t kIdleTimeoutS = 1;          // the engine's time-out between jobs
constexpr int kRatePanel = 2;                 // status-bar panel of the transfer figures
constexpr int32_t kPercent = 100;             // the bar's range during erases
const char kEraseAfterText[] = "\"flash erase\"...";   // the same in every language

// Start and end steps shared by every way into the job.
class FlashRun {
public:
    explicit FlashRun(kx_context *ctx) : m_ctx(ctx), m_panel(ctx->io.panel), m_debugLevel(DebugLevel)
    {
        m_panel->EnableButtons(false);
        m_ctx->io.jobRunning = true;
    }
    int savedDebugLevel() const { return m_debugLevel; }

    FlashResult finish(FlashResult result)
    {
        // An unreadable file has had its own error box.
        if (failed(result) && result != FlashResult::FileUnreadable)
            m_panel->messageBox(Panel::MsgKind::Error, m_panel->statusText());
        DebugLevel = m_debugLevel;
        m_panel->setPanelText(kRatePanel, QString());
        m_ctx->reply_timeout = kIdleTimeoutS;
        m_ctx->yield_1ms = 0;
        m_ctx->io.jobRunning = false;
        m_panel->EnableButtons(true);
        return result;
    }

private:
    kx_context *m_ctx;
    Panel *m_panel;
    int m_debugLevel;
};

class FlashBody {
public:
    FlashBody(kx_context *ctx, const BoxInfo &info, const QByteArray &image, int debugLevel)
        : m_ctx(ctx), m_panel(ctx->io.panel), m_info(info), m_image(image),
          m_size(int32_t(image.size())), m_debugLevel(debugLevel)
    {
    }

    FlashResult run()
    {
        bool eraseAfterCopy = false;
        ImageInspection inspection;
        if (m_info.KX_CANERASE) {
            inspection = inspectImage(m_image, m_info);
            logInspection(m_panel, inspection, m_info);
            eraseAfterCopy = askEraseAfterCopy(m_panel, inspection);
        }
        if (!upload())
            return fail(FlashResult::UploadFailed, LangText(19, QStringLiteral("ERROR, upload aborted!")));
        afterUpload();

        show(LangText(55, QStringLiteral("calculating CRC32 on STB...")));
        const int32_t memCrc = calcCrc(m_info.KX_RAMBUFFER);
        if (memCrc == -1)
            return fail(FlashResult::MemCrcMissing, LangText(20, QStringLiteral("ERROR while getting memCRC32 from box!!")));
        if (memCrc != int32_t(m_crc))
            return fail(FlashResult::MemCrcMismatch,
                        LangText(21, QStringLiteral("ERROR, memCRC32 from box not equal local CRC32!!")));

        kxtest_flush(m_ctx);
        m_ctx->reply_timeout = kLockBitsTimeoutS;
        if (m_info.KX_HASLOCKBITS && doClearLockbits(m_ctx, m_info) != LockBitsResult::Done)
            return fail(FlashResult::LockBitsFailed, LangText(22, QStringLiteral("ERROR resetting lock-bits!!")), false);

        const QString eraseFailed = LangText(24, QStringLiteral("ERROR, flash-erase failed, box will be unusable now!!"));
        if (m_info.KX_CANERASE) {
            kxtest_flush(m_ctx);
            show(LangText(23, QStringLiteral("erasing flash...")), false);
            if (erase(m_info.KX_FLASHBASE, m_size) < m_size)
                return fail(FlashResult::EraseFailed, eraseFailed);
        }

        kxtest_flush(m_ctx);
        show(LangText(25, QStringLiteral("box is flashing from its memory...")));
        m_panel->setProgressMax(m_info.KX_COPYPROGRESSMAX);
        m_panel->setProgressPos(0);
        m_ctx->reply_timeout = kCopyTimeoutS;
        uint8_t frame[KX_SMALL_FRAME] = {};
        kxtest_build_flashcopy(m_ctx, frame, sizeof frame, m_info.KX_FLASHBASE, m_info.KX_RAMBUFFER, m_size);
        const int32_t copied = kxtest_request(m_ctx, frame, sizeof frame, -1);
        if (copied < m_size)
            return fail(FlashResult::CopyFailed,
                        QString::asprintf(LangText(26, QStringLiteral("ERROR, flash-copy failed (RC=%d), box will be "
                                                                      "unusable now!!")).toUtf8().constData(),
                                          copied));
        m_panel->setProgressPos(m_panel->progressMax());

        if (m_info.KX_VERIFYFLASH) {
            kxtest_flush(m_ctx);
            show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
            const int32_t flashCrc = calcCrc(m_info.KX_FLASHBASE);
            if (flashCrc == -1)
                return fail(FlashResult::FlashCrcMissing,
                            LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
            if (flashCrc != int32_t(m_crc))
                return fail(FlashResult::FlashCrcMismatch,
                            LangText(29, QStringLiteral("ERROR, CRC32 on flash from box not equal local CRC32!!")));
        }

        if (m_info.KX_CANERASE && eraseAfterCopy) {
            kxtest_flush(m_ctx);
            show(QLatin1String(kEraseAfterText), false);
            if (erase(inspection.eraseStart, inspection.eraseSize) < inspection.eraseSize)
                return fail(FlashResult::EraseAfterFailed, eraseFailed);
        }

        m_panel->setProgressPos(m_panel->progressMax());
        show(LangText(30, QStringLiteral("OK, flash-copy succeeded")));
        m_panel->messageBox(Panel::MsgKind::Information, LangText(31, QStringLiteral("Box was flashed successfully")));
        return FlashResult::Done;
    }

private:
    // Status line (repainted unless the step says otherwise) and log line.
    void show(const QString &text, bool repaint = true)
    {
        m_panel->SetStatusText(text, repaint);
        m_panel->AddLogLine(text);
    }

    FlashResult fail(FlashResult code, const QString &text, bool logLine = true)
    {
        m_panel->setProgressPos(0);
        m_panel->SetStatusText(text);
        if (logLine)
            m_panel->AddLogLine(text);
        return code;
    }

    bool upload()
    {
        DebugLevel = 0;   // no per-frame protocol lines while thousands of frames go out
        m_crc = 0xFFFFFFFFu;
        m_panel->setProgressMax(m_size);
        m_panel->setProgressPos(0);
        show(LangText(18, QStringLiteral("Uploading file to box...")));
        const int64_t start = kxtest_now_ms();
        int64_t lastShown = start;
        int32_t ram = m_info.KX_RAMBUFFER;
        const auto *bytes = reinterpret_cast<const uint8_t *>(m_image.constData());
        uint8_t frame[kFrameBytes];
        for (int32_t sent = 0; sent < m_size;) {
            const int n = qMin(kChunk, m_size - sent);
            m_crc = Crc32Update(m_crc, bytes + sent, uint16_t(n));
            kxtest_build_upload(m_ctx, frame, sizeof frame, ram, bytes + sent, n);
            const int32_t answer = kxtest_request(m_ctx, frame, sizeof frame, -1);
            ram += n;
            if (answer < 0)
                return false;
            sent += n;
            m_panel->setProgressPos(sent);
            const int64_t now = kxtest_now_ms();
            if ((now - lastShown) / kRateIntervalMs >= 1) {
                lastShown = now;
                const QString rate = uploadRateText(sent, m_size, now - start);
                if (!rate.isEmpty())
                    m_panel->setPanelText(kRatePanel, rate);
            }
            m_panel->doEvents();
        }
        return true;
    }

    void afterUpload()
    {
        m_panel->setPanelText(kRatePanel, QString());
        DebugLevel = m_debugLevel;
        QThread::msleep(kSettleAfterUploadMs);
        m_ctx->yield_1ms = 1;
        m_ctx->reply_timeout = kCrcTimeoutS;
    }

    int32_t calcCrc(int32_t address)
    {
        m_ctx->reply_timeout = kCrcTimeoutS;
        uint8_t frame[KX_SMALL_FRAME] = {};
        kxtest_build_calccrc32(m_ctx, frame, sizeof frame, address, m_size);
        return kxtest_request(m_ctx, frame, sizeof frame, -1);
    }

    int32_t erase(int32_t address, int32_t length)
    {
        m_panel->setProgressMax(kPercent);
        m_panel->setProgressPos(0);
        m_ctx->reply_timeout = kEraseTimeoutS;
        uint8_t frame[KX_SMALL_FRAME] = {};
        kxtest_build_flasherase(m_ctx, frame, sizeof frame, address, length);
        return kxtest_request(m_ctx, frame, sizeof frame, -1);
    }

    kx_context *m_ctx;
    Panel *m_panel;
    const BoxInfo m_info;
    const QByteArray &m_image;
    const int32_t m_size;
    const int m_debugLevel;
    uint32_t m_crc = 0xFFFFFFFFu;
};

// The body, with every unexpected error (a component that failed) on the abort path.
FlashResult runBody(kx_context *ctx, const BoxInfo &info, const QByteArray &image, int debugLevel)
{
    try {
        const FlashResult result = FlashBody(ctx, info, image, debugLevel).run();
        // A step that failed because the port or socket refused its frame is
        // not the box's failure: the link is gone, and the program ends.
        if (!failed(result) || !portFailed(ctx))
            return result;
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

FlashResult doFlashFromFile(kx_context *ctx, const BoxInfo &info, const QString &filter)
{
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    FlashRun run(ctx);
    Panel *panel = ctx->io.panel;
    const QString path = panel->chooseImageToOpen(filter);
    if (path.isEmpty())
        return run.finish(FlashResult::Cancelled);
    kxtest_log(panel, 1, path, true);
    QByteArray image;
    const FlashResult loaded = loadFlashImage(panel, model, path, &image);
    if (loaded != FlashResult::Done)
        return run.finish(loaded);
    return run.finish(runBody(ctx, model, image, run.savedDebugLevel()));
}

FlashResult doFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image)
{
    const BoxInfo model = info;
    FlashRun run(ctx);
    const FlashResult checked = checkImageSize(ctx->io.panel, model, image.size());
    if (checked != FlashResult::Done)
        return run.finish(checked);
    return run.finish(runBody(ctx, model, image, run.savedDebugLevel()));
}

QByteArray secondStageImage() { return loaderImage(LoaderImage::D); }
