#pragma once
// The backup job: the box streams its OS area into memory, the box's CRC-32
// of the same flash range must equal ours, and only then is the file written,
// atomically. Every outcome passes the same end steps and is returned for the
// front end to act on.

#include "boot/box_info.h"
#include "jobs/job_result.h"

#include <QString>
#include <cstdint>

struct kx_context;

enum class BackupResult : int32_t {
    Saved = 1,
    Cancelled = 0,          // the save dialog was cancelled; nothing sent
    Aborted = 2,            // an unexpected error (a component failed): "Aborted by User, Exiting"; the program ends
    Stopped = 3,            // the operator's Disconnect ended the download; no file written
    DownloadFailed = -2,    // the box sent less than the OS area, or did not answer; no file written
    FlashCrcMissing = -3,   // no CRC from the box; no file written
    FlashCrcMismatch = -4,  // the bytes received differ from the box's flash; no file written
    FileFailed = -5,        // the file could not be written; an older file of that name is unchanged
    LinkLost = -6,          // the port went away or refused a frame: text 75; no file written; the connection is closed
    BoxRestarted = -7,      // the box restarted (its boot banner came again): text 129; no file written
};

constexpr bool failed(BackupResult r) { return int32_t(r) < 0; }

// A failed request may stand for a link that went away; a file that cannot
// be written is never the link's.
constexpr bool linkCanCause(BackupResult r)
{
    return failed(r) && r != BackupResult::FileFailed && r != BackupResult::LinkLost && r != BackupResult::BoxRestarted;
}

// The Backup button: the save dialog with the model's `filter`, then the job.
JobResult<BackupResult> doDownload(kx_context *ctx, const BoxInfo &info, const QString &filter);

// A file name already chosen (the command line): an existing file is replaced
// without a question, and only once the backup has been received and checked.
JobResult<BackupResult> doDownloadTo(kx_context *ctx, const BoxInfo &info, const QString &path);
