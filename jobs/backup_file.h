#pragma once
// Writing a backup so that a failure can never cost the operator an older
// backup of the same name: a temporary file in the target's folder, flushed
// to disk, renamed over the target only when complete. A symbolic link is
// written through to its target, and a replaced file keeps its permissions.

#include <QString>

// False with the system's reason; the temporary file is gone then and an
// existing file at `path` is unchanged.
bool saveFileAtomically(const QString &path, const char *data, qint64 size, QString *reason);
