#pragma once
// Writing a backup so that a failure can never cost the operator an older
// backup of the same name: a temporary file in the target's folder, flushed
// to disk, renamed over the target only when complete. A symbolic link is
// written through to its target, and a replaced file keeps its permissions.

#include <QString>

// False with the system's reason; the temporary file is gone then and an
// existing file at `path` is unchanged.
bool saveFileAtomically(const QString &path, const char *data, qint64 size, QString *reason);

// What stands in the way of writing a backup to `path`, found before anything
// is downloaded, so that a refusal costs no minutes on the line.
enum class BackupTarget {
    Usable,
    IsFolder,           // `path` names a folder
    NotRegular,         // an existing device, FIFO or socket: it would be replaced by a plain file
    FolderMissing,      // the folder the file would be written in does not exist
    FolderNotWritable,  // it takes no new files (the temporary file goes there)
    NotWritable,        // the existing file may not be replaced
};
// `folder` receives the folder the file is written in (a link's target's).
BackupTarget checkBackupTarget(const QString &path, QString *folder);
// The reason, to follow the file's name: "it is a directory; give a file name"
// (English, as the system's own reasons are).
QString backupTargetReason(BackupTarget problem, const QString &folder);
