#pragma once
// --log FILE: every line the run prints on stdout or stderr also goes into
// FILE, appended, so that a service bench keeps a record of each box. The
// record must be whole or say that it is not: a write that fails is noticed,
// and the run ends with exit 6 once the command under way has finished.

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
// The reason the log stopped taking lines; empty while it takes them.
QString runLogFailure();
// That, naming the file: "the log file FILE cannot be written (REASON)".
QString runLogFailureText();
QString runLogPath();
void closeRunLog();
