// The backup job: download, local CRC-32, the box's CRC-32 of the flash,
// the file, and the end steps after every outcome.
#include "jobs/backup_job.h"

#include "jobs/port_failure.h"

#include "jobs/backup_file.h"
#include "jobs/box_crc.h"
#include "jobs/running_job.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

#include <exception>
#include <vector>

namespace {

// Inactivity time-outs (whole seconds): data blocks stream during the
// download; the box is silent while it checksums the whole OS area.
constexpr int32_t kDownloadTimeoutS = 2;
constexpr int32_t kCrcTimeoutS = 12;
constexpr int32_t kIdleTimeoutS = 1;     // the engine's time-out between jobs
constexpr int kCrcRun = 32768;           // Crc32Update takes a 16-bit count
constexpr int kBytesPanel = 2;           // status-bar panel of the byte count

// A line at level 0, composed as an operator line, so that it shows in the memo.
void logAtLevel0(Panel *panel, const QString &text) { kxtest_log(panel, 0, logLineText(text), true); }

class BackupBody {
public:
    BackupBody(kx_context *ctx, const BoxInfo &info, const QString &path)
        : m_ctx(ctx), m_panel(ctx->io.panel), m_info(info), m_path(path)
    {
    }

    BackupResult run()
    {
        m_ctx->dl_base = m_info.KX_FLASHBASE;
        m_ctx->dl_size = m_info.KX_FLASHOSSIZE;
        m_ctx->dl_buffer.assign(size_t(m_ctx->dl_size), 0);
        kxtest_flush(m_ctx);
        show(LangText(69, QStringLiteral("downloading image from box...")));
        m_panel->setProgressMax(m_info.KX_FLASHOSSIZE);
        m_panel->setProgressPos(0);

        // In network mode the wait yields without pausing while data streams in.
        m_ctx->yield_1ms = m_ctx->use_net ? 0 : 1;
        m_ctx->reply_timeout = kDownloadTimeoutS;
        const int32_t received = requestDownload();
        kxtest_log(m_panel, 1, QString::asprintf("doDownload finished with RC=%d, size was=%d", received,
                                                 m_info.KX_FLASHOSSIZE), true);
        m_panel->setPanelText(kBytesPanel, QString());
        if (received != m_ctx->dl_size)
            return fail(BackupResult::DownloadFailed, LangText(68, QStringLiteral("ERROR while downloading image from box!!")));
        m_ctx->reply_timeout = kIdleTimeoutS;
        m_ctx->yield_1ms = 1;

        uint32_t crc = 0xFFFFFFFFu;
        for (int32_t at = 0; at < received; at += kCrcRun)
            crc = Crc32Update(crc, m_ctx->dl_buffer.data() + at, uint16_t(qMin(kCrcRun, received - at)));
        kxtest_log(m_panel, 1, QString::asprintf("doDownload: local CRC32 = %8.8x", crc), true);

        kxtest_flush(m_ctx);
        show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
        const BoxCrc boxCrc = compareBoxCrc(m_ctx, m_ctx->dl_base, m_ctx->dl_buffer.data(), received, crc, kCrcTimeoutS);
        m_ctx->reply_timeout = kIdleTimeoutS;
        if (boxCrc.verdict == CrcVerdict::NoAnswer)
            return fail(BackupResult::FlashCrcMissing, LangText(28, QStringLiteral("ERROR while getting flashCRC32 from box!!")));
        kxtest_log(m_panel, 1, QString::asprintf("doDownload: Box CRC32 = %8.8x", boxCrc.boxValue), true);
        if (boxCrc.verdict == CrcVerdict::Differs)
            return fail(BackupResult::FlashCrcMismatch,
                        LangText(29, QStringLiteral("ERROR, CRC32 on flash from box not equal local CRC32!!")));

        kxtest_log(m_panel, 1, m_path, true);
        QString reason;
        if (!saveFileAtomically(m_path, reinterpret_cast<const char *>(m_ctx->dl_buffer.data()), received, &reason))
            return fileFailed(reason);
        kxtest_flush(m_ctx);
        return BackupResult::Saved;
    }

    // The file cannot be written: why, in the log and, through the end
    // steps' error box, where a script reads failures.
    BackupResult fileFailed(const QString &reason)
    {
        m_panel->setProgressPos(0);
        const QString text = LangText(86, QStringLiteral("Could not write the backup file: %s"));
        m_detail = QString::asprintf(text.toUtf8().constData(), reason.toUtf8().constData());
        logAtLevel0(m_panel, m_detail);
        return BackupResult::FileFailed;
    }

    // A target that cannot take the backup is refused before anything is
    // downloaded, not after minutes on the line.
    bool targetUsable()
    {
        QString folder;
        const BackupTarget target = checkBackupTarget(m_path, &folder);
        if (target == BackupTarget::Usable)
            return true;
        fileFailed(QStringLiteral("%1: %2").arg(m_path, backupTargetReason(target, folder)));
        return false;
    }

    // What the error box adds to its text; empty for most failures.
    QString detail() const { return m_detail; }
    // The text of the step the job is in (empty before the first).
    QString step() const { return m_step; }

private:
    void show(const QString &text)
    {
        m_step = text;
        m_panel->AddLogLine(text);
        m_panel->SetStatusText(text);
    }

    BackupResult fail(BackupResult code, const QString &text)
    {
        m_panel->setProgressPos(0);
        m_panel->SetStatusText(text);
        m_panel->AddLogLine(text);
        return code;
    }

    int32_t requestDownload()
    {
        uint8_t frame[KX_SMALL_FRAME] = {};
        kxtest_build_download(m_ctx, frame, sizeof frame - 1, m_ctx->dl_base, m_ctx->dl_size);
        return kxtest_request(m_ctx, frame, sizeof frame - 1, KX_TRANSPORT_SESSION);
    }

    kx_context *m_ctx;
    Panel *m_panel;
    const BoxInfo m_info;
    const QString m_path;
    QString m_detail;
    QString m_step;
};

// The end steps, whatever the outcome; an unexpected error (a component
// that failed) takes the abort path and still restores the session.
BackupResult finish(kx_context *ctx, BackupResult result, const QString &detail = QString())
{
    Panel *panel = ctx->io.panel;
    kxtest_flush(ctx);
    if (result == BackupResult::Saved) {
        const QString finished = LangText(71, QStringLiteral("Backup finished"));
        logAtLevel0(panel, finished);
        panel->SetStatusText(finished, false);
        panel->messageBox(Panel::MsgKind::Information, LangText(70, QStringLiteral("Backup saved")));
    } else if (failed(result) && result != BackupResult::LinkLost) {   // that one has had its own box
        const QString error = LangText(72, QStringLiteral("Error while creating Backup"));
        logAtLevel0(panel, error);
        panel->SetStatusText(error, false);
        panel->messageBox(Panel::MsgKind::Error, detail.isEmpty() ? error : error + QLatin1String("\n\n") + detail);
    }
    std::vector<uint8_t>().swap(ctx->dl_buffer);   // the memory itself goes back
    ctx->reply_timeout = kIdleTimeoutS;
    ctx->yield_1ms = 0;
    panel->EnableButtons(true);
    return result;
}

// Runs inside the job's RunningJob, which the caller holds from before its dialog.
BackupResult runBody(kx_context *ctx, const BoxInfo &info, const QString &path, QString *detail)
{
    // The port went away while the dialog was open: nothing is sent.
    if (linkLost(ctx)) {
        reportLinkLost(ctx, QString());
        return BackupResult::LinkLost;
    }
    BackupBody body(ctx, info, path);
    if (!body.targetUsable()) {
        *detail = body.detail();
        return BackupResult::FileFailed;
    }
    BackupResult result = BackupResult::Aborted;
    try {
        result = body.run();
        *detail = body.detail();
        // A request that failed because the port went away or refused it: the
        // link is gone, not the box's answer.
        if (failed(result) && result != BackupResult::FileFailed && linkLost(ctx)) {
            reportLinkLost(ctx, body.step());
            result = BackupResult::LinkLost;
        }
    } catch (const std::exception &) {
        result = BackupResult::Aborted;
    }
    if (result == BackupResult::Aborted) {
        ctx->io.panel->setProgressPos(0);
        ctx->io.panel->messageBox(Panel::MsgKind::Error, LangText(62, QStringLiteral("Aborted by User, Exiting")));
    }
    return result;
}

} // namespace

BackupResult doDownload(kx_context *ctx, const BoxInfo &info, const QString &filter)
{
    // BoxInfo as it was at the start: a Disconnect during the job clears the record.
    const BoxInfo model = info;
    Panel *panel = ctx->io.panel;
    panel->EnableButtons(false);
    RunningJob job(ctx);   // from the dialog on: a port lost while it is open is the job's to report
    const QString path = panel->chooseBackupToSave(filter);
    if (path.isEmpty() && !linkLost(ctx))
        return finish(ctx, BackupResult::Cancelled);
    QString detail;
    const BackupResult result = runBody(ctx, model, path, &detail);
    return finish(ctx, result, detail);
}

BackupResult doDownloadTo(kx_context *ctx, const BoxInfo &info, const QString &path)
{
    const BoxInfo model = info;
    ctx->io.panel->EnableButtons(false);
    RunningJob job(ctx);
    QString detail;
    const BackupResult result = runBody(ctx, model, path, &detail);
    return finish(ctx, result, detail);
}
