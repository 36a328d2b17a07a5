/*
 * Turns the stop requests that the native handlers record into Qt signals on this object's thread.
 * Both wake paths end in deliver(): on Windows the handler thread queues a call to it, elsewhere a
 * socket notifier fires when the wake descriptor turns readable. deliver() takes every recorded
 * request, oldest first, and emits both signals for each.
 */
#include "platform/stop_signals.h"

#include "platform/stop_signals_native.h"

#include <QMetaObject>
#include <QSocketNotifier>

namespace {
// Runs on the system's handler thread: only posts the delivery to the object's thread.
void wakeFromHandler(void *context)
{
    auto *self = static_cast<StopSignals *>(context);
    QMetaObject::invokeMethod(self, "deliver", Qt::QueuedConnection);
}
} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent) {}

StopSignals::~StopSignals()
{
    if (m_installed)
        stop_native::removeStopHandlers();
}

bool StopSignals::install(QString *error)
{
    std::string reason;
    if (!stop_native::installStopHandlers(wakeFromHandler, this, &reason)) {
        *error = QString::fromStdString(reason);
        return false;
    }
    m_installed = true;
    // -1 means the system wakes through wakeFromHandler instead.
    if (const int fd = stop_native::wakeDescriptor(); fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::deliver);
    }
    return true;
}

void StopSignals::ignoreBrokenPipe() { stop_native::ignoreBrokenPipe(); }

void StopSignals::deliver()
{
    for (const stop_native::StopKind kind : stop_native::takeStopRequests()) {
        emit stopRequested(QString::fromLatin1(stop_native::stopName(kind)));
        emit stopKindRequested(kind);
    }
}
