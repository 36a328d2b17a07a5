#include "cli/run_log.h"

#include "cli/cli_texts.h"
#include "texts/shared_texts.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {
std::unique_ptr<QFile> g_log;
QString g_failure;   // why the log stopped taking lines
}

QString notARecordFile(const QString &path)
{
    // Writing to a device would send the record somewhere else entirely
    // (/dev/full swallows it, a port would carry it to the box).
    const QFileInfo target(path);
    if (!target.exists() || target.isFile())
        return QString();
    return target.isDir() ? isDirectoryText() : notRegularFileText();
}

bool openRunLog(const QString &path, QString *error)
{
    if (const QString why = notARecordFile(path); !why.isEmpty()) {
        *error = why;
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return false;
    }
    g_log = std::move(file);
    g_failure.clear();
    return true;
}

bool writeRunLog(const QString &text)
{
    if (!g_log || text.isEmpty() || !g_failure.isEmpty())
        return true;
    const QByteArray bytes = text.toUtf8();
    if (g_log->write(bytes) == bytes.size())
        return true;
    g_failure = g_log->error() != QFileDevice::NoError ? g_log->errorString() : shortWriteText();
    return false;
}

QString runLogFailure() { return g_failure; }

QString runLogFailureText()
{
    return logFileFailedText(runLogPath(), g_failure);
}

QString runLogPath() { return g_log ? g_log->fileName() : QString(); }

void closeRunLog()
{
    g_log.reset();
}
