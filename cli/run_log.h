#pragma once
// --log FILE: every line the run prints on stdout or stderr also goes into
// FILE, appended and dated, between the run's header and footer (see
// front/service_record.h), so that a service bench keeps a record of each
// box. The record must be whole or say that it is not: a write that fails is
// noticed, and the run ends with exit 6 once the command under way has finished.

#include "front/service_record.h"

#include <QString>

// Why `path` cannot take a record written in place (a folder, a device, a
// FIFO or a socket); empty when it can (a regular file, or none yet).
QString notARecordFile(const QString &path);

// Opens `path` for appending: an existing regular file or a new one (a device
// such as /dev/full, a FIFO or a folder is refused). False with the reason in
// `error`.
bool openRunLog(const QString &path, QString *error);
// Appends `text` as printed (nothing when no log is open). Written through at
// once, so the record holds up to the last line even if the run is killed.
// False only for the first write that fails; it and every later write are
// then lost, and runLogFailure() says why.
bool writeRunLog(const QString &text);
// The open record, for its model line.
ServiceRecord &runLog();
struct CliOptions;
// The run's header: this program and its version, the command line as given
// (`arguments`), the port and transport of `options`, each image its
// commands read with size and CRC-32.
void startRunLog(const CliOptions &options, const QStringList &arguments);
// The footer: the result `exit` stands for with `reason`, the exit status,
// the time since the header. False when it could not be written.
bool endRunLog(int exit, const QString &reason);
// The reason the log stopped taking lines; empty while it takes them.
QString runLogFailure();
// That, naming the file: "the log file FILE cannot be written (REASON)".
QString runLogFailureText();
QString runLogPath();
void closeRunLog();
