#pragma once
// What a soak watches of its own process: resident memory and open file
// descriptors, read from /proc, and how many rounds it runs (a short form by
// default, the long one when `make soak` sets the variable).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

struct ProcessFigures {
    qint64 rssKiB = -1;   // VmRSS of /proc/self/status
    int descriptors = -1; // entries of /proc/self/fd (the listing's own descriptor among them, every time alike)
};

inline ProcessFigures ownFigures()
{
    ProcessFigures f;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                f.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    f.descriptors = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    return f;
}

// Printed at once (not through the test log), so that `make soak` shows the figures as they come.
inline void printFigures(const char *soak, const char *what, int round, const ProcessFigures &f)
{
    std::printf("%s: after %s %d: resident memory %lld KiB, %d open descriptors\n", soak, what, round,
                static_cast<long long>(f.rssKiB), f.descriptors);
    std::fflush(stdout);
}

// The count in the environment variable `name`, or `fallback` when it is not
// set; 0 when it is set but is no whole number of at least `least`.
inline int soakCount(const char *name, int fallback, int least = 1)
{
    const QByteArray text = qgetenv(name);
    if (text.isEmpty())
        return fallback;
    bool number = false;
    const int n = text.toInt(&number);
    return number && n >= least ? n : 0;
}
