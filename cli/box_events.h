#pragma once
// The events of one box (see event_log.h): box-start, attached,
// command-start, progress, command-end and box-end, each with the box's slot.
// The progress comes from the job frame's steps and the panel's progress
// bar as values: the step's kind when it begins and ends, the bar's position
// and maximum.

#include "cli/event_log.h"
#include "link/panel.h"

#include <QElapsedTimer>
#include <QStringList>

class BoxEvents {
public:
    BoxEvents(EventLog &log, const QString &slot);

    // `boxIp` empty for a box driven over the serial line only; `commands`
    // the words as written.
    void boxStart(const QString &port, const QString &boxIp, const QStringList &commands);
    // `mac` empty when no discover frame named it.
    void attached(const QString &model, const QString &mac);
    void commandStart(const QString &command, const QString &arg);
    // The commands' args as written, in the order the commands start (a
    // bench's box, whose paths are taken from the bench file's folder).
    void setArgsAsWritten(const QStringList &written) { m_written = written; }
    // `reason` as failureReason() takes it.
    void commandEnd(const QString &command, int exit, const QString &reason);
    void boxEnd(int exit, const QString &reason);
    // The same for a box whose start was written elsewhere `ms` ago (a bench's
    // child that ended without its box-end).
    void boxEnd(int exit, const QString &reason, qint64 ms);

    // What the panel is told during a job.
    void stepStarted(StepKind kind);
    void stepEnded(StepKind kind);
    void progress(int pos, int max);

private:
    void write(const QString &event, QJsonObject fields, const QDateTime &at = QDateTime::currentDateTimeUtc());
    void writeProgress(StepKind kind, int percent, const QDateTime &at);
    void completeStep();

    EventLog &m_log;
    const QString m_slot;
    QString m_command;                  // the command under way, for its progress
    StepKind m_step = StepKind::None;   // the step under way
    int m_percent = -1;                 // the step's last percent written
    // A step that ended without its 100: it completed once the job goes on
    // (the next step begins) or its command ends well; a step that failed
    // ends its job, whose command then ends with a failure.
    StepKind m_unconfirmed = StepKind::None;
    QDateTime m_lastProgressAt;         // the time written in the last progress event
    QElapsedTimer m_sinceStart;         // since box-start
    bool m_ended = false;               // box-end written: one per box-start
    QStringList m_written;
    int m_commandsStarted = 0;
};

// The text for a failure whose job gave none: what its exit status means.
QString exitMeaning(int exit);
// The reason an event gives for ending with `exit`: empty for success,
// "stopped" for a stop request, else `reason` (without the program's name
// of a printed line) or, when that is empty, exitMeaning().
QString failureReason(int exit, const QString &reason);
