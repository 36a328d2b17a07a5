// Atomic replacement of a backup file through QSaveFile.
#include "jobs/backup_file.h"

#include "platform/file_sync.h"
#include "texts/shared_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool saveFileAtomically(const QString &path, const char *data, qint64 size, QString *reason)
{
    // The rename would put a plain file in the place of a device or FIFO
    // (as root, even of /dev/null).
    QString folder;
    if (const BackupTarget target = checkBackupTarget(path, &folder); target == BackupTarget::NotRegular) {
        *reason = backupTargetReason(target, folder);
        return false;
    }
    // QSaveFile resolves symbolic links, keeps the permissions of the file it
    // replaces, and removes its temporary file unless committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    // A write that comes up short carries no reason; the next one says why.
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, size - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != size || !file.flush()) {
        *reason = file.error() != QFileDevice::NoError
                      ? file.errorString()
                      : QStringLiteral("wrote %1 of %2 bytes").arg(written).arg(size);
        file.cancelWriting();
        return false;
    }
    // commit() does not report a failed sync: the bytes must be on the disk
    // before the rename makes them the backup.
    if (!syncToDisk(file.handle(), reason)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

BackupTarget checkBackupTarget(const QString &path, QString *folder)
{
    const QFileInfo given(path);
    // The file is written where a symbolic link leads.
    const QFileInfo written = given.isSymLink() ? QFileInfo(given.symLinkTarget()) : given;
    *folder = QDir::toNativeSeparators(written.absolutePath());
    if (written.isDir())
        return BackupTarget::IsFolder;
    if (written.exists() && !written.isFile())
        return BackupTarget::NotRegular;
    const QFileInfo folderInfo(written.absolutePath());
    if (!folderInfo.isDir())
        return BackupTarget::FolderMissing;
    if (!folderInfo.isWritable())
        return BackupTarget::FolderNotWritable;
    if (written.exists() && !written.isWritable())
        return BackupTarget::NotWritable;
    return BackupTarget::Usable;
}

QString backupTargetReason(BackupTarget problem, const QString &folder)
{
    switch (problem) {
    case BackupTarget::Usable:
        break;
    case BackupTarget::IsFolder:
        return isDirectoryText();
    case BackupTarget::NotRegular:
        return notRegularFileText();
    case BackupTarget::FolderMissing:
        return LangText(210, QStringLiteral("the folder %1 does not exist; create it first")).arg(folder);
    case BackupTarget::FolderNotWritable:
        return LangText(298, QStringLiteral("the folder %1 is not writable; choose another")).arg(folder);
    case BackupTarget::NotWritable:
        return LangText(299, QStringLiteral("it exists and may not be replaced (no write permission); choose another "
                                            "name or change its permissions"));
    }
    return QString();
}
