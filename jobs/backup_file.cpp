// Atomic replacement of a backup file through QSaveFile.
#include "jobs/backup_file.h"

#include "platform/file_sync.h"

#include <QSaveFile>

bool saveFileAtomically(const QString &path, const char *data, qint64 size, QString *reason)
{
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
