#pragma once
// --events FILE: what happens, for a machine to read, as JSON Lines: one JSON
// object per line, each with "time" (UTC, milliseconds) and "event", written
// and flushed as it happens. The file is truncated when it is opened; "-" is
// standard output, which then carries nothing else (the human display goes
// to standard error).

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cstdio>

struct CliOptions;

class EventLog {
public:
    // Opens (and empties) `path`, or takes standard output for "-". False
    // with the reason when it cannot be written.
    bool open(const QString &path, QString *reason);
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    bool onStandardOutput() const;

    // One line: `fields` with "time" (`at`, UTC) and "event" added. Nothing
    // when no file is open or after a write failed.
    void write(const QString &event, QJsonObject fields, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // One line that already holds its "time" and "event" (a box's, passed on).
    void writeObject(const QJsonObject &line);
    // Why the events stopped being written; empty while they are.
    QString failure() const { return m_failure; }

private:
    QFile m_file;
    QString m_path;
    QString m_failure;
};

// Where the human display goes: standard error when the events take standard output.
std::FILE *humanOutput(const CliOptions &options);
