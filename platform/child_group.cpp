/*
 * Wraps child_native for QProcess. startInOwnGroup must be called before start(): it installs a
 * creation-flag modifier on Windows or a child-side modifier on POSIX. passStopRequest forwards a
 * stop kind to the running child and returns the native reason as a QString.
 */
#include "platform/child_group.h"

#include "platform/child_group_native.h"

#include <QProcess>

void startInOwnGroup(QProcess &process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= child_native::ownGroupCreationFlags();
    });
#else
    // Qt runs this in the child between fork and exec.
    process.setChildProcessModifier([] { child_native::enterOwnGroup(); });
#endif
}

bool passStopRequest(const QProcess &process, stop_native::StopKind kind, QString *error)
{
    // 0 would name the caller's own group on POSIX.
    if (process.processId() <= 0) {
        *error = QStringLiteral("the process has not started");
        return false;
    }
    std::string reason;
    if (child_native::passStop(process.processId(), kind, &reason))
        return true;
    *error = QString::fromStdString(reason);
    return false;
}

QString crashName(int code) { return QString::fromStdString(child_native::crashName(code)); }
