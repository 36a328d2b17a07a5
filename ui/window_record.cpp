// The service record of each connection: from Connect to Disconnect one
// file in the log folder (the user's data folder + "/logs"), named by the
// date and time of the Connect, written as the command line's --log record
// (front/service_record). It outlives the log pane, which the next Connect
// empties. The File menu opens the folder.
#include "ui/main_window.h"

#include "boot/connection.h"
#include "front/job_dispatch.h"
#include "front/service_record.h"
#include "link/session.h"
#include "texts/lang_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

// A record's job lines name the job as the command line's command does.
const struct {
    JobKind kind;
    const char *name;
} kJobNames[] = {
    {JobKind::Flash, "flash"},   {JobKind::Erase, "erase"},   {JobKind::Restore2ndStage, "restore-2nd-stage"},
    {JobKind::Backup, "backup"}, {JobKind::Verify, "verify"},
};

QString jobName(const JobRequest &request)
{
    for (const auto &j : kJobNames)
        if (j.kind == request.kind)
            return QLatin1String(j.name) + (request.changedOnly ? QStringLiteral(" --changed-only") : QString());
    return QString();
}

// How a connection without a job ended, from the attach's outcome.
RecordEnd attachEnd(AttachOutcome outcome, const QString &status)
{
    switch (outcome) {
    case AttachOutcome::Ready:
        return {RecordResult::Ok, QString(), -1};
    case AttachOutcome::Pending:
    case AttachOutcome::Stopped:
        return {RecordResult::Stopped, QStringLiteral("disconnected before the box was attached"), -1};
    case AttachOutcome::PingFailed:
    case AttachOutcome::NoAnswer:
    case AttachOutcome::BindFailed:
        break;
    }
    return {RecordResult::Failed, status, -1};
}

} // namespace

QString TForm1::logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/logs");
}

// A new file for each Connect; two in the same second get a number.
void TForm1::startRecord()
{
    finishRecord();
    m_record = std::make_unique<ServiceRecord>();
    m_recordWarned = false;
    m_recordedStatus.clear();
    m_lastJobEnd.reset();
    const QString folder = logFolder();
    const QString stem = QDir(folder).filePath(QStringLiteral("morvaup-")
                                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    QString path = stem + QStringLiteral(".log");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.log").arg(n);
    QString error;
    if (!QDir().mkpath(folder)) {
        recordFailed(folder, QStringLiteral("the folder cannot be created"));
        return;
    }
    if (!m_record->open(path, &error)) {
        recordFailed(path, error);
        return;
    }
    RecordHeader header;
    header.program = QStringLiteral("morvaup");
    header.arguments = QCoreApplication::arguments();
    header.port = comPortName();
    header.network = useNetChecked();
    header.pcIp = pcIpText();
    header.boxIp = boxIpText();
    recordWritten(m_record->writeHeader(header));
}

// The footer comes once what the Disconnect ends has been said: a job still
// unwinding writes its end first (runJob), a lost port's message box is
// recorded before the next turn of the event loop.
void TForm1::endRecord()
{
    if (!m_record)
        return;
    m_recordEnding = true;
    if (!m_jobRunning)
        QTimer::singleShot(0, this, &TForm1::finishRecord);
}

void TForm1::finishRecord()
{
    if (!m_record || !m_recordEnding)
        return;
    m_recordEnding = false;
    const RecordEnd end = m_lastJobEnd ? *m_lastJobEnd
                                       : attachEnd(m_connection->ctx()->io.attachOutcome, m_recordedStatus);
    recordWritten(m_record->writeFooter(end));
    m_record.reset();
}

void TForm1::record(const QString &text)
{
    if (m_record)
        recordWritten(m_record->write(text));
}

void TForm1::recordLine(const QString &line)
{
    if (m_record)
        recordWritten(m_record->writeLine(line));
}

void TForm1::recordStatus(const QString &text)
{
    if (text.isEmpty() || text == m_recordedStatus)
        return;
    m_recordedStatus = text;
    recordLine(QStringLiteral("status: ") + text);
}

void TForm1::recordJobStarted()
{
    if (m_record)
        m_record->jobStarted();
}

void TForm1::recordJobEnd(const JobRequest &request, const JobOutcome &outcome)
{
    const int exit = outcome.ending.exitStatus;
    // A job that did not succeed says why; one that did says so in its lines.
    m_lastJobEnd = RecordEnd{recordResultOf(exit), exit == 0 ? QString() : outcome.message, exit};
    if (m_record)
        recordWritten(m_record->writeJobEnd(jobName(request), *m_lastJobEnd));
    finishRecord();   // a Disconnect during the job
}

void TForm1::modelRecognised(const QString &model)
{
    if (m_record)
        recordWritten(m_record->writeModel(model));
}

void TForm1::imageRead(const QString &path, const QByteArray &bytes)
{
    if (m_record)
        recordWritten(m_record->writeImage(imageRecordLine(path, bytes)));
}

void TForm1::recordWritten(bool written)
{
    if (!written && m_record)
        recordFailed(m_record->path(), m_record->failure());
}

// Said once in the log pane, at the next turn of the event loop: after the
// Connect has emptied the pane, and never inside a write into the record.
// The job goes on.
void TForm1::recordFailed(const QString &where, const QString &why)
{
    if (m_recordWarned)
        return;
    m_recordWarned = true;
    m_record.reset();
    const QString line = QString::asprintf(LangText(138, QStringLiteral("The service record %s cannot be written (%s); "
                                                                        "this connection goes on without it."))
                                               .toUtf8().constData(),
                                           QDir::toNativeSeparators(where).toUtf8().constData(), why.toUtf8().constData());
    QTimer::singleShot(0, this, [this, line] { AddLogLine(line); });
}

void TForm1::OpenLogFolder1Click()
{
    const QString folder = logFolder();
    if (QDir().mkpath(folder) && QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    messageBox(MsgKind::Warning,
               QString::asprintf(LangText(139, QStringLiteral("The log folder %s cannot be created or opened."))
                                     .toUtf8().constData(),
                                 QDir::toNativeSeparators(folder).toUtf8().constData()));
}
