#pragma once
// --log FILE: every line the run prints on stdout or stderr also goes into
// FILE, appended, so that a service bench keeps a record of each box.

#include <QString>

// Opens `path` for appending. False with the system's reason in `error`.
bool openRunLog(const QString &path, QString *error);
// Appends `text` as printed (nothing when no log is open). Written through at
// once, so the record holds up to the last line even if the run is killed.
void writeRunLog(const QString &text);
void closeRunLog();
