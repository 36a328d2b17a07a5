/*
 * Keeps the process's single service record in g_log and reaches it through free functions.
 * openRunLog refuses targets that are not regular files before opening. The header, each printed
 * line and the footer then go to that same record. The failure queries report why it stopped
 * taking lines.
 */
#include "cli/run_log.h"

#include "cli/cli_options.h"
#include "cli/cli_texts.h"

#include <QFileInfo>

namespace {
ServiceRecord g_log;
}

QString notARecordFile(const QString &path)
{
    // Writing to a device would send the record somewhere else entirely
    // (/dev/full swallows it, a port would carry it to the box).
    const QFileInfo target(path);
    // A path that does not exist yet, or a regular file, is accepted. Anything else gets a text
    // saying whether it is a folder or some other non-regular kind.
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
    return g_log.open(path, error);
}

bool writeRunLog(const QString &text) { return g_log.write(text); }

ServiceRecord &runLog() { return g_log; }

void startRunLog(const CliOptions &options, const QStringList &arguments)
{
    RecordHeader header;
    header.program = QStringLiteral("morvaup-cli");
    header.arguments = arguments;
    // An offline run records no port, transport or addresses in its header.
    if (!options.offline()) {
        header.port = options.port;
        header.network = options.useNet;
        header.pcIp = options.pcIp;
        header.boxIp = options.boxIp;
    }
    // Only commands that take an image add a line, built from their argument's file.
    for (const CliCommand &c : options.commands)
        if (takesImage(c.kind))
            header.imageLines << imageRecordLineOfFile(c.arg);
    g_log.writeHeader(header);
}

bool endRunLog(int exit, const QString &reason)
{
    // The footer's result is derived from the exit status by recordResultOf, and the raw status is
    // stored beside it.
    return g_log.writeFooter({recordResultOf(exit), reason, exit});
}

QString runLogFailure() { return g_log.failure(); }

QString runLogFailureText()
{
    return logFileFailedText(runLogPath(), g_log.failure());
}

QString runLogPath() { return g_log.path(); }

void closeRunLog() { g_log.close(); }
