#pragma once
// Times read from the simulated box's trace (its --trace FILE): the box's own
// clock, the same whichever way it is driven, so our job, a plain loop and a
// run through a bench's relay compare on one scale, without the start of a
// program or the attach.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>

namespace bench {

// What the trace file holds from byte `from` on.
inline QString traceFrom(const QString &path, qint64 from)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return QString();
    return QString::fromLatin1(f.readAll());
}

inline qint64 traceSize(const QString &path) { return QFile(path).size(); }

// Seconds from the first line holding `start` to the last line holding `end`
// before the first line holding `stop` after it (or the trace's end); -1 when
// `start` or `end` is missing. A step's frames: start " in udp op=5 ", end
// " out udp op=3 " (the box's last answer), stop " in udp op=7 " (the next request).
inline double traceSpan(const QString &trace, const QString &start, const QString &end, const QString &stop)
{
    const auto stampMs = [](const QString &line) {
        const QTime t = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
        return t.isValid() ? t.msecsSinceStartOfDay() : -1;
    };
    int first = -1, last = -1;
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        if (first < 0) {
            if (line.contains(start))
                first = stampMs(line);
            continue;
        }
        if (line.contains(stop))
            break;
        if (line.contains(end))
            last = stampMs(line);
    }
    if (first < 0 || last < 0)
        return -1;
    return (last - first + (last < first ? 86400000 : 0)) / 1000.0;
}

// The upload of a flash over UDP and the download of a backup, as the box saw them.
inline double udpUploadSeconds(const QString &trace)
{
    return traceSpan(trace, QStringLiteral(" in udp op=5 "), QStringLiteral(" out udp op=3 "), QStringLiteral(" in udp op=7 "));
}
inline double udpDownloadSeconds(const QString &trace)
{
    return traceSpan(trace, QStringLiteral(" in udp op=6 "), QStringLiteral(" out udp op=3 "), QStringLiteral(" in udp op=7 "));
}

} // namespace bench
