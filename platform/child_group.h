#pragma once
// A QProcess started in a process group of its own (see child_group_native.h),
// and the stop requests passed on to it.

#include "platform/stop_signals_native.h"

#include <QString>

class QProcess;

// Before start(): the child will run in a new process group.
void startInOwnGroup(QProcess &process);
// Passes the stop request `kind` on to the running `process`; false with the
// reason in `error`.
bool passStopRequest(const QProcess &process, stop_native::StopKind kind, QString *error);
// "SIGKILL" for a child that a signal ended (QProcess's exit code of a crash).
QString crashName(int code);
