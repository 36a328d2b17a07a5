#pragma once
// The processes of this machine as /proc shows them: who their parent is,
// when they started and what they were started with, so that a test can
// find a program's children and tell whether any of them outlived it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <sys/types.h>

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';            // R, S, D, Z (ended, not yet reaped), ...
    qulonglong startTicks = 0;   // since boot: with the pid, names one process even after the pid is reused
    QByteArray commandLine;      // the arguments, each ended by '\0'

    bool sameProcess(const ProcessEntry &other) const { return pid == other.pid && startTicks == other.startTicks; }
};

// The process `pid`; false when there is none (any more).
inline bool readProcess(pid_t pid, ProcessEntry *entry)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ppid ... starttime(22nd field) ...": the name may hold
    // spaces, the last ")" ends it.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 20)
        return false;
    entry->pid = pid;
    entry->state = rest[0].isEmpty() ? '?' : rest[0][0];
    entry->parent = pid_t(rest[1].toLongLong());
    entry->startTicks = rest[19].toULongLong();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    entry->commandLine = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    return true;
}

// Every process there is now.
inline QList<ProcessEntry> allProcesses()
{
    QList<ProcessEntry> all;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        ProcessEntry entry;
        if (number && readProcess(pid, &entry))
            all << entry;
    }
    return all;
}

// The processes whose parent is `pid`.
inline QList<pid_t> childrenOf(qint64 pid)
{
    QList<pid_t> children;
    for (const ProcessEntry &p : allProcesses())
        if (p.parent == pid)
            children << p.pid;
    return children;
}
