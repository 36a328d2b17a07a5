// The system's call to flush a file to disk.
#include "platform/file_sync.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

bool syncToDisk(int fd, QString *reason)
{
#ifdef Q_OS_WIN
    const int rc = ::_commit(fd);
#else
    const int rc = ::fsync(fd);
#endif
    if (rc == 0)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
