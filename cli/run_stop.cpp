/*
 * Catches stop requests for one run and turns them into a disconnect, a stop line and exit status
 * 130. watchStopRequests builds the file-wide watch, installs the signal catching and routes each
 * stopRequested signal to onStopRequest; endStopWatch drops the watch again. A first request while
 * the flash is being written is only noted and announced, and stopExit prints the stop line later.
 * Any other request disconnects at once, says what became of the flash and silences the panel.
 */
#include "cli/run_stop.h"

#include "boot/connection.h"
#include "front/exit_codes.h"
#include "cli/terminal_panel.h"
#include "platform/stop_signals.h"
#include "texts/lang_text.h"
#include "texts/shared_texts.h"

#include <memory>

namespace {

// One run's watch: what it acts on and how far the stop has come.
struct StopWatch {
    BoxConnection *box = nullptr;
    TerminalPanel *panel = nullptr;
    StopSignals requests;
    QString name;          // the first request, as the operator sent it
    bool requested = false;
    bool said = false;     // the closing line has been printed
};

// Null outside a watch; resetting it also destroys the StopSignals that sends the requests.
std::unique_ptr<StopWatch> g_watch;

// The name is passed twice so that a format with two %s, like the put-off notice, fills both; a
// format with one %s ignores the second.
QString withName(const QString &format, const QString &name)
{
    const QByteArray n = name.toUtf8();
    return QString::asprintf(format.toUtf8().constData(), n.constData(), n.constData());
}

// Marks the line as said, so a later request returns early and stopExit does not print it again.
void sayStopped(StopWatch &w, const QString &name, const QString &consequence)
{
    QString line = QStringLiteral("morvaup-cli: ")
                   + withName(LangText(110, QStringLiteral("%s: stopped, nothing more is sent to the box.")), name);
    if (!consequence.isEmpty())
        line += QLatin1Char(' ') + consequence;
    w.panel->error(line);
    w.said = true;
}

void onStopRequest(const QString &name)
{
    StopWatch &w = *g_watch;
    if (w.said)
        return;   // stopped already; the run is unwinding
    const kx_io &io = w.box->ctx()->io;
    // Only the first request during the write phase is put off; a second one, or any request
    // outside that phase, falls through to the immediate stop.
    if (io.writePhase && !w.requested) {
        w.requested = true;
        w.name = name;
        w.panel->error(QStringLiteral("morvaup-cli: ")
                       + withName(LangText(108, QStringLiteral("%s: the flash is being written, and stopping now would "
                                                               "leave the box unusable. The job finishes first, then "
                                                               "the run stops and the remaining commands are skipped. "
                                                               "A second %s stops at once anyway.")),
                                  name));
        return;
    }
    // At once: nothing more goes to the box, and every wait ends.
    const bool partlyWritten = io.writePhase;
    const bool touched = io.flashWritten;
    // A put-off first request keeps its name, so stopRequestName reports the first request.
    if (!w.requested)
        w.name = name;
    w.requested = true;
    if (w.box->connected())
        w.box->disconnectBox();
    // If the write phase is under way, the flash is partly written; if it was written earlier,
    // nothing is added; if it was never written, it is untouched.
    sayStopped(w, name,
               partlyWritten ? flashPartlyWrittenText()
               : touched     ? QString()
                             : LangText(111, QStringLiteral("The flash was not touched.")));
    w.panel->silence();
}

} // namespace

bool watchStopRequests(BoxConnection &box, TerminalPanel &panel)
{
    g_watch = std::make_unique<StopWatch>();
    g_watch->box = &box;
    g_watch->panel = &panel;
    QString reason;
    if (!g_watch->requests.install(&reason)) {
        panel.error(QStringLiteral("morvaup-cli: warning: ")
                    + LangText(297, QStringLiteral("a signal will end the run without disconnecting: %1")).arg(reason));
        // Dropped so that stopExit returns -1 and stopRequestName stays empty for the rest of the
        // run.
        g_watch.reset();
        return false;
    }
    QObject::connect(&g_watch->requests, &StopSignals::stopRequested, &g_watch->requests, &onStopRequest);
    return true;
}

void endStopWatch() { g_watch.reset(); }

QString stopRequestName() { return g_watch && g_watch->requested ? g_watch->name : QString(); }

int stopExit()
{
    if (!g_watch || !g_watch->requested)
        return -1;
    if (!g_watch->said)   // put off until the job ended
        sayStopped(*g_watch, g_watch->name, QString());
    return EXIT_STOPPED;
}
