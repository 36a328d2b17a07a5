/*
 * Writes the run's events as one compact JSON object per line, to a named file or to standard
 * output. open() must succeed before write() or writeObject() emit anything. The first failed or
 * short write silences the log for good and keeps its cause in m_failure.
 */
#include "cli/event_log.h"

#include "cli/cli_options.h"
#include "cli/cli_texts.h"
#include "cli/run_log.h"

#include <QJsonDocument>

namespace {
const QLatin1String kStandardOutput("-");
}

bool EventLog::open(const QString &path, QString *reason)
{
    m_path = path;
    // A reopened log starts with no failure recorded, so its writes go out again.
    m_failure.clear();
    if (onStandardOutput()) {
        if (m_file.open(stdout, QIODevice::WriteOnly))
            return true;
        *reason = m_file.errorString();
        return false;
    }
    // Standard output skips this check; a named path that exists but is a folder, a device or
    // another non-regular file is refused before it could be truncated.
    if (const QString why = notARecordFile(path); !why.isEmpty()) {
        *reason = why;
        return false;
    }
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    *reason = m_file.errorString();
    return false;
}

bool EventLog::onStandardOutput() const { return m_path == kStandardOutput; }

void EventLog::write(const QString &event, QJsonObject fields, const QDateTime &at)
{
    fields.insert(QStringLiteral("time"), at.toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("event"), event);
    writeObject(fields);
}

void EventLog::writeObject(const QJsonObject &fields)
{
    // Once m_failure is set every later line is dropped, so failure() keeps reporting the first
    // cause.
    if (!m_file.isOpen() || !m_failure.isEmpty())
        return;
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    // Flushed at once: a reader follows the run, and a run that is killed
    // leaves every line it wrote.
    if (m_file.write(line) == line.size() && m_file.flush())
        return;
    // A short write with no device error still counts as a failure, described by shortWriteText().
    m_failure = m_file.error() != QFileDevice::NoError ? m_file.errorString() : shortWriteText();
}

std::FILE *humanOutput(const CliOptions &options)
{
    // Compared with the same "-" that sends the events to stdout, so the human display then moves
    // to stderr and the two never share a stream.
    return options.eventsFile == kStandardOutput ? stderr : stdout;
}
