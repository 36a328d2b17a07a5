#pragma once
// Stop requests from outside the program (SIGINT, SIGTERM, SIGHUP; Ctrl+C,
// Ctrl+Break or a closed console on Windows) delivered as a Qt signal on the
// program's own thread. The event loop wakes for them, so a wait of the
// request engine, which runs the loop, sees them at once.

#include "platform/stop_signals_native.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    // The system's own handling again.
    ~StopSignals() override;

    // Takes over the stop requests; false with the reason in `error`.
    bool install(QString *error);
    // A write to a pipe whose reader has gone fails instead of ending the program.
    static void ignoreBrokenPipe();

signals:
    // `name` is what the operator sent: "SIGINT", "Ctrl+C", ...
    void stopRequested(const QString &name);
    // The same request as its kind, for passing it on unchanged.
    void stopKindRequested(stop_native::StopKind kind);

private slots:
    // On the object's thread: every request recorded so far, as stopRequested.
    void deliver();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
