// The backup job: download, local CRC-32, the box's CRC-32 of the flash,
// the file, and the end steps after every outcome.
#include "jobs/backup_job.h"

#include "jobs/backup_file.h"
#include "jobs/box_crc.h"
#include "jobs/job_frame.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

#include <vector>

namespace {

constexpr int kCrcRun = 32768;           // Crc32Update takes a 16-bit count

class BackupBody {
public:
    BackupBody(JobFrame &frame, const QString &path)
        : m_frame(frame), m_ctx(frame.ctx()), m_panel(frame.panel()), m_info(frame.info()), m_path(path)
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

        const int32_t received = requestDownload();
        kxtest_log(m_panel, 1, QString::asprintf("doDownload finished with RC=%d, size was=%d", received,
                                                 m_info.KX_FLASHOSSIZE), true);
        if (received != m_ctx->dl_size)
            return fail(BackupResult::DownloadFailed, LangText(68, QStringLiteral("ERROR while downloading image from box!!")));

        uint32_t crc = 0xFFFFFFFFu;
        for (int32_t at = 0; at < received; at += kCrcRun)
            crc = Crc32Update(crc, m_ctx->dl_buffer.data() + at, uint16_t(qMin(kCrcRun, received - at)));
        kxtest_log(m_panel, 1, QString::asprintf("doDownload: local CRC32 = %8.8x", crc), true);

        kxtest_flush(m_ctx);
        show(LangText(27, QStringLiteral("calculating CRC32 on STB's flash...")));
        const BoxCrc boxCrc = [&] {
            const JobFrame::StepScope waits(m_frame, Step::AreaCheck);
            return compareBoxCrc(m_ctx, m_ctx->dl_base, m_ctx->dl_buffer.data(), received, crc);
        }();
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
        m_frame.setMessage(QString::asprintf(text.toUtf8().constData(), reason.toUtf8().constData()));
        m_panel->AddLogLine(m_frame.message());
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

private:
    void show(const QString &text) { m_frame.show(text); }

    BackupResult fail(BackupResult code, const QString &text)
    {
        m_frame.fail(text);
        return code;
    }

    int32_t requestDownload()
    {
        const JobFrame::StepScope waits(m_frame, Step::Download);
        const MeterScope meter(m_ctx, MeteredStep::Download, m_ctx->dl_size, m_info.KX_FLASHOSSIZE);
        uint8_t frame[KX_SMALL_FRAME] = {};
        kxtest_build_download(m_ctx, frame, sizeof frame - 1, m_ctx->dl_base, m_ctx->dl_size);
        const int32_t received = kxtest_request(m_ctx, frame, sizeof frame - 1, KX_TRANSPORT_SESSION);
        // The last block shown lies short of the end: every byte came all the same.
        if (received == m_ctx->dl_size)
            m_ctx->io.meter.complete();
        return received;
    }

    JobFrame &m_frame;
    kx_context *m_ctx;
    Panel *m_panel;
    const BoxInfo m_info;
    const QString m_path;
};

// The end steps, whatever the outcome: the closing box, the buffer's memory
// given back.
JobResult<BackupResult> endBackup(JobFrame &frame, const JobResult<BackupResult> &result)
{
    kx_context *ctx = frame.ctx();
    Panel *panel = frame.panel();
    kxtest_flush(ctx);
    if (result.code == BackupResult::Stopped) {
        panel->AddLogLine(result.message);
        panel->SetStatusText(result.message, false);
        panel->messageBox(Panel::MsgKind::Information, result.message);
    } else if (result.code == BackupResult::Saved) {
        const QString finished = LangText(71, QStringLiteral("Backup finished"));
        panel->AddLogLine(finished);
        panel->SetStatusText(finished, false);
        panel->messageBox(Panel::MsgKind::Information, LangText(70, QStringLiteral("Backup saved")));
    } else if (failed(result.code) && result.code != BackupResult::LinkLost
               && result.code != BackupResult::BoxRestarted) {   // those have had their own box
        const QString error = LangText(72, QStringLiteral("Error while creating Backup"));
        panel->AddLogLine(error);
        panel->SetStatusText(error, false);
        // Why the file could not be written is part of the box; the other
        // failures have said theirs in the status line and the log.
        panel->messageBox(Panel::MsgKind::Error, result.code == BackupResult::FileFailed
                                                     ? error + QLatin1String("\n\n") + result.message
                                                     : error);
    }
    std::vector<uint8_t>().swap(ctx->dl_buffer);   // the memory itself goes back
    return result;
}

// The job from the chosen path on, in the frame opened before its dialog.
JobResult<BackupResult> backupTo(JobFrame &frame, const QString &path)
{
    // The port went away while the dialog was open (or, on the command line,
    // before the job): nothing is sent.
    JobResult<BackupResult> lost;
    if (frame.lostDuringDialog(&lost))
        return endBackup(frame, lost);
    BackupBody body(frame, path);
    if (!body.targetUsable())
        return endBackup(frame, frame.finish(BackupResult::FileFailed));
    JobResult<BackupResult> result = frame.run<BackupResult>([&] { return body.run(); });
    // Not the box's failure: the operator ended the download.
    if (linkCanCause(result.code) && frame.disconnected()) {
        frame.setMessage(LangText(136, QStringLiteral("Backup stopped by Disconnect; no file was written.")));
        result = frame.finish(BackupResult::Stopped);
    }
    return endBackup(frame, result);
}

} // namespace

JobResult<BackupResult> doDownload(kx_context *ctx, const BoxInfo &info, const QString &filter)
{
    JobFrame frame(ctx, info);   // from the dialog on: a port lost while it is open is the job's to report
    const QString path = frame.panel()->chooseBackupToSave(filter);
    JobResult<BackupResult> lost;
    if (frame.lostDuringDialog(&lost))
        return endBackup(frame, lost);
    if (path.isEmpty())
        return endBackup(frame, frame.finish(BackupResult::Cancelled));
    return backupTo(frame, path);
}

JobResult<BackupResult> doDownloadTo(kx_context *ctx, const BoxInfo &info, const QString &path)
{
    JobFrame frame(ctx, info);
    return backupTo(frame, path);
}
