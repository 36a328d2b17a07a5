/*
 * Runs each box of a bench as a child process of this same program and follows it to its end.
 * Supervisor starts every child at once and reads each one's stdout as JSON events, which go to
 * that box's BenchBoxState, the bench's event log and the display. Each child's stderr is read as
 * lines to show. A count of children still running keeps its event loop going until it reaches
 * zero. A child that ends without a box-end of its own gets one written for it; stop signals go on
 * to every live child, and run() then chooses the exit status, writes bench-end and shows the
 * summary.
 */
#include "cli/bench_supervisor.h"

#include "cli/bench_checks.h"
#include "cli/bench_child.h"
#include "cli/bench_display.h"
#include "cli/bench_relay.h"
#include "cli/box_events.h"
#include "cli/cli_texts.h"
#include "cli/event_log.h"
#include "front/exit_codes.h"
#include "platform/child_group.h"
#include "platform/stop_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <memory>

namespace {

// A child that could not be started at all, as a shell reports a program it cannot run.
constexpr int kCannotStartExit = 126;
// A child ended by a signal, as a shell reports it: 128 + the signal's number.
constexpr int kSignalExitBase = 128;
const QLatin1String kProgramPrefix("morvaup-cli: ");

// One box's child process and what is needed to read its output line by line; process is parented
// to the Supervisor, which deletes it.
struct Child {
    BenchLine line;
    QProcess *process = nullptr;
    QByteArray out, err;      // the part of a line not yet ended
    QElapsedTimer clock;      // since the start, for a box-end the supervisor writes
    QString lastError;        // the last line on its stderr that names the program
    // Set on the first ended() call, so a child reached by both errorOccurred and finished is
    // counted off once.
    bool done = false;
};

class Supervisor : public QObject {
public:
    // m_display is given m_states, which is declared before it and so built first; the states
    // appended below are the ones it shows.
    Supervisor(const CliOptions &options, const QList<BenchLine> &run, EventLog &events, BenchRelay &relay)
        : m_options(options), m_events(events), m_relay(relay), m_display(humanOutput(options), m_states)
    {
        for (const BenchLine &line : run) {
            m_children.push_back(std::make_unique<Child>());
            m_children.back()->line = line;
            m_states.append(BenchBoxState(line));
        }
    }

    int run()
    {
        QElapsedTimer clock;
        clock.start();
        m_events.write(QStringLiteral("bench-start"), {{QStringLiteral("boxes"), int(m_children.size())}});
        QString reason;
        if (m_stops.install(&reason))
            connect(&m_stops, &StopSignals::stopKindRequested, this, &Supervisor::passOn);
        else
            m_display.note(QStringLiteral("morvaup-cli: warning: ")
                           + LangText(288, QStringLiteral("a signal will end the bench without stopping its boxes: %1"))
                                 .arg(reason));
        // Every child is started before the loop; one that ended during start, such as one refused
        // a relay socket, has already been counted off, and the loop is entered only while some
        // child remains.
        for (int i = 0; i < int(m_children.size()); ++i)
            start(i);
        if (m_running > 0)
            m_loop.exec();
        // A stop request gives EXIT_STOPPED whatever the boxes did; otherwise a single failed box
        // gives EXIT_BOX_FAILED.
        int exit = m_interrupted ? EXIT_STOPPED : failedCount() > 0 ? EXIT_BOX_FAILED : EXIT_READY;
        if (const QString failure = m_events.failure(); !failure.isEmpty()) {
            m_display.note(QStringLiteral("morvaup-cli: warning: ")
                           + LangText(289, QStringLiteral("%1; the events of this bench are incomplete"))
                                 .arg(eventsFileFailedText(m_events.path(), failure)));
            // As in a lone run: a bench whose record is incomplete does not end as done.
            if (exit == EXIT_READY && !m_events.onStandardOutput())
                exit = EXIT_FILE_ERROR;
        }
        // ok is the boxes that did not fail; seconds come from milliseconds, e.g. 12345 ms gives
        // 12.345.
        m_events.write(QStringLiteral("bench-end"), {{QStringLiteral("ok"), int(m_children.size()) - failedCount()},
                                                     {QStringLiteral("failed"), failedCount()},
                                                     {QStringLiteral("seconds"), double(clock.elapsed()) / 1000.0},
                                                     {QStringLiteral("exit"), exit}});
        if (const quint64 foreign = m_relay.foreignDatagrams(); foreign > 0)
            m_display.note(QStringLiteral("morvaup-cli: ")
                           + LangText(290, QStringLiteral("the relay ignored %1 datagram(s) to --pc-ip %2:19288 that came "
                                                          "from no box of the bench, or not from its port 19288"))
                               .arg(foreign).arg(m_options.pcIp));
        QStringList failed;
        for (const BenchBoxState &s : m_states)
            if (!s.ok)
                failed << s.slot;
        // Every box whose state is not ok is offered again, stopped ones included.
        m_display.summary(failed.isEmpty() ? QString() : rerunCommand(QCoreApplication::arguments(), failed));
        return exit;
    }

private:
    int failedCount() const
    {
        return int(std::count_if(m_states.begin(), m_states.end(), [](const BenchBoxState &s) { return !s.ok; }));
    }

    void start(int i)
    {
        Child &c = *m_children[size_t(i)];
        BenchChild child{c.line.slot, c.line.words, 0};
        c.process = new QProcess(this);
        // Counted before anything can fail, so the ended() call below, or the one from a signal,
        // balances it.
        ++m_running;
        c.clock.start();
        if (c.line.networked()) {
            QString why;
            // Only a networked line gets a relay socket; its port goes to the child in the hidden
            // option.
            child.relayPort = m_relay.addBox(c.line.boxIp, &why);
            if (child.relayPort == 0) {
                ended(i, EXIT_BAD_NETWORK, LangText(291, QStringLiteral("the bench's relay for box address %1 cannot be "
                                                                        "opened: %2"))
                                               .arg(c.line.boxIp, why));
                return;
            }
        }
        // The child is this same program with the line's options and the bench-child option; its
        // stdin is the null device, so it reads end-of-file rather than the terminal.
        c.process->setProgram(QCoreApplication::applicationFilePath());
        c.process->setArguments(benchChildArguments(lineOptions(m_options, c.line), child));
        c.process->setStandardInputFile(QProcess::nullDevice());
        startInOwnGroup(*c.process);
        connect(c.process, &QProcess::readyReadStandardOutput, this, [this, i] { readEvents(i); });
        connect(c.process, &QProcess::readyReadStandardError, this, [this, i] { readLines(i); });
        connect(c.process, &QProcess::finished, this, [this, i](int code, QProcess::ExitStatus status) {
            // A crash is reported as a shell would report it, e.g. code 9 gives exit 137, and the
            // reason names it.
            ended(i, status == QProcess::CrashExit ? kSignalExitBase + code : code,
                  status == QProcess::CrashExit ? LangText(292, QStringLiteral("the box's run was ended by %1")).arg(crashName(code))
                                                : QString());
        });
        connect(c.process, &QProcess::errorOccurred, this, [this, i](QProcess::ProcessError error) {
            // Only a failed start ends a box here; other errors are left to finished.
            if (error == QProcess::FailedToStart)
                ended(i, kCannotStartExit, LangText(293, QStringLiteral("the box's run could not be started: %1"))
                                               .arg(m_children[size_t(i)]->process->errorString()));
        });
        c.process->start();
    }

    // Every whole line of the child's stdout is one of its events.
    void readEvents(int i, bool all = false)
    {
        // With all set, a last line with no newline is taken too, for a child that has ended.
        Child &c = *m_children[size_t(i)];
        c.out += c.process->readAllStandardOutput();
        for (const QByteArray &line : takeLines(&c.out, all)) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject()) {
                m_display.boxLine(i, QString::fromUtf8(line));   // not an event: shown, not passed on
                continue;
            }
            // The state is updated before the redraw so the display shows this event.
            m_states[i].apply(doc.object());
            m_events.writeObject(doc.object());
            m_display.boxChanged(i);
        }
    }

    void readLines(int i, bool all = false)
    {
        Child &c = *m_children[size_t(i)];
        c.err += c.process->readAllStandardError();
        for (const QByteArray &bytes : takeLines(&c.err, all)) {
            // lastError keeps the last program-prefixed line as the reason to use when the child
            // writes no box-end.
            const QString line = QString::fromLocal8Bit(bytes);
            if (line.startsWith(kProgramPrefix))
                c.lastError = line;
            m_display.boxLine(i, line);
        }
    }

    // Cuts each newline-ended line off the front of buffer, without its newline, and leaves what
    // follows the last newline for the next read; e.g. "a\nb\nc" gives a and b and leaves c.
    static QList<QByteArray> takeLines(QByteArray *buffer, bool all)
    {
        QList<QByteArray> lines;
        qsizetype end;
        while ((end = buffer->indexOf('\n')) >= 0) {
            lines << buffer->left(end);
            buffer->remove(0, end + 1);
        }
        if (all && !buffer->isEmpty()) {   // a child that died mid-line
            lines << *buffer;
            buffer->clear();
        }
        return lines;
    }

    // The child has ended with `exit` (`why` when the system ended it): what
    // it printed is taken in first, then its box-end is written if it wrote none.
    void ended(int i, int exit, const QString &why)
    {
        Child &c = *m_children[size_t(i)];
        if (c.done)
            return;
        c.done = true;
        // Output still buffered is read first, so a box-end the child wrote just before it ended
        // is seen and sets s.ended.
        readEvents(i, true);
        readLines(i, true);
        BenchBoxState &s = m_states[i];
        if (!s.ended) {
            // The system's reason takes precedence over the child's last error line.
            const QString reason = failureReason(exit, !why.isEmpty() ? why : c.lastError);
            BoxEvents box(m_events, c.line.slot);
            // The record gets what the child did not write: a box-start if none came, a
            // command-end for a command still under way, and the box-end. The same box-end is
            // applied to the state so the display and the summary see it.
            if (!s.started)
                box.boxStart(c.line.port, c.line.boxIp, c.line.words);
            if (!s.command.isEmpty())
                box.commandEnd(s.command, exit, reason);
            box.boxEnd(exit, reason, c.clock.elapsed());
            s.apply({{QStringLiteral("event"), QStringLiteral("box-end")},
                     {QStringLiteral("ok"), false},
                     {QStringLiteral("exit"), exit},
                     {QStringLiteral("reason"), reason},
                     {QStringLiteral("seconds"), double(c.clock.elapsed()) / 1000.0}});
            m_display.boxChanged(i);
        }
        // The last child to end stops the loop that run() entered.
        if (--m_running == 0)
            m_loop.quit();
    }

    // Each stop request once to every child still running.
    void passOn(stop_native::StopKind kind)
    {
        // Set even when no child is left to pass the request to; the bench then ends as stopped.
        m_interrupted = true;
        m_display.note(QStringLiteral("morvaup-cli: ")
                       + LangText(294, QStringLiteral("%1: passed on to every box still running; each ends as a lone run "
                                                      "would (a flash being written first finishes), then the bench ends"))
                           .arg(QLatin1String(stop_native::stopName(kind))));
        for (const auto &c : m_children) {
            // Starting counts: the child exists once forked, before Qt calls it running.
            if (c->done || c->process->state() == QProcess::NotRunning)
                continue;
            QString error;
            if (!passStopRequest(*c->process, kind, &error))
                m_display.note(QStringLiteral("morvaup-cli: warning: ")
                               + LangText(295, QStringLiteral("slot %1: %2")).arg(c->line.slot, error));
        }
    }

    // The options, event log and relay belong to the caller and must outlive the Supervisor; the
    // children and states are its own.
    const CliOptions &m_options;
    EventLog &m_events;
    BenchRelay &m_relay;
    std::vector<std::unique_ptr<Child>> m_children;
    QList<BenchBoxState> m_states;
    BenchDisplay m_display;
    StopSignals m_stops;
    QEventLoop m_loop;
    int m_running = 0;
    bool m_interrupted = false;
};

} // namespace

int superviseBench(const CliOptions &options, const QList<BenchLine> &run, EventLog &events, BenchRelay &relay)
{
    Supervisor supervisor(options, run, events, relay);
    return supervisor.run();
}
