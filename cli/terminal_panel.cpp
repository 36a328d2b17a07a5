#include "cli/terminal_panel.h"

#include "cli/cli_texts.h"
#include "cli/event_log.h"
#include "cli/progress_line.h"
#include "cli/run_log.h"
#include "jobs/ping_job.h"
#include "link/kxtest_log.h"
#include "link/session.h"
#include "platform/local_addresses.h"
#include "platform/terminal_width_native.h"

#include <cstdio>

namespace {
// The figures beside the bar change with every block received; more often than
// this they could not be read anyway.
constexpr int kFiguresRedrawMs = 200;
// A terminal that does not say its width is taken as the classic one.
constexpr int kDefaultColumns = 80;
// Memo texts end lines with "\r\n"; a terminal wants "\n".
QString unixLines(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
}

TerminalPanel::TerminalPanel(const CliOptions &options)
    : m_options(options), m_out(humanOutput(options)), m_tty(terminal_width_native::isTerminal(m_out))
{
}

void TerminalPanel::out(const QString &text)
{
    if (text.isEmpty() || m_silent)
        return;
    m_lastSaid.clear();
    endProgressLine();
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
    m_atLineStart = text.endsWith(QLatin1Char('\n'));
    record(text);
}

// Into the --log record; the first write that fails is said once on stderr.
void TerminalPanel::record(const QString &text) { recorded(writeRunLog(text)); }

// The model goes into the --log record alone: the log line "Boxtype: ..." says it to the operator.
void TerminalPanel::modelRecognised(const QString &model) { recorded(runLog().writeModel(model)); }

void TerminalPanel::recorded(bool written)
{
    if (written)
        return;
    error(QStringLiteral("morvaup-cli: warning: ")
          + LangText(217, QStringLiteral("%1; the record of this run is incomplete. The command under way runs to its "
                                         "end, the commands after it are skipped."))
                .arg(logFileFailedText(runLogPath(), runLogFailure())));
}

void TerminalPanel::outLine(const QString &text)
{
    out((m_atLineStart ? QString() : QStringLiteral("\n")) + unixLines(text) + QLatin1Char('\n'));
}

void TerminalPanel::endProgressLine()
{
    finishCompletedRun();
    if (m_barShown) {
        std::fputs("\n", m_out);
        m_barShown = false;
        m_atLineStart = true;
    }
}

// A step that did all its bytes while its bar stopped short of the end (the
// backup's download shows every tenth kilobyte): its bar ends at 100 %.
void TerminalPanel::finishCompletedRun()
{
    if (!m_runOpen || !m_ctx || !m_ctx->io.meter.completed() || m_silent)
        return;
    m_runOpen = false;
    if (m_progressMax > 0 && m_progressPos < m_progressMax) {
        m_progressPos = m_progressMax;
        drawProgress();
    }
}

void TerminalPanel::error(const QString &text)
{
    if (m_silent)
        return;
    endProgressLine();
    if (!m_atLineStart)
        out(QStringLiteral("\n"));
    const QString line = unixLines(text) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    record(line);
}

void TerminalPanel::appendLog(const QString &text) { out(unixLines(text)); }

// A job shows most texts in the status line and the log at once: a text the
// line before already said is not printed a second time.
void TerminalPanel::AddLogLine(const QString &text)
{
    if (text == m_lastSaid)
        return;
    outLine(logLineText(text));
    m_lastSaid = text;
}

void TerminalPanel::SetStatusText(const QString &text, bool)
{
    m_status = text;
    if (text.isEmpty() || text == m_lastSaid)
        return;
    outLine(QStringLiteral("status: ") + text);
    m_lastSaid = text;
}

void TerminalPanel::setProgressMax(int max)
{
    m_progressMax = max;
}

void TerminalPanel::setProgressPos(int pos)
{
    if (pos <= 0 || m_progressPos <= 0) {   // a new run of the bar
        m_lastReportedQuarter = 0;
        m_lastDrawnLine.clear();
        m_lastDrawnPercent = -1;
    }
    m_progressPos = pos;
    m_runOpen = pos > 0 && pos < m_progressMax;
    if (pos > 0 && m_progressMax > 0 && !m_silent)
        drawProgress();
}

// What the line says: the percentage, and while a step is measured its rate
// and time left (none at the end: the final line is the bar alone).
ProgressParts TerminalPanel::progressParts() const
{
    const int pos = qMin(m_progressPos, m_progressMax);
    ProgressParts parts;
    parts.percent = int(qint64(pos) * 100 / m_progressMax);
    if (!m_ctx || pos == m_progressMax)
        return parts;
    const StepMeter &meter = m_ctx->io.meter;
    const StepFigures figures = meter.figures();
    if (meter.step() == MeteredStep::None || !figures.known)
        return parts;
    parts.rate = stepRateText(meter.step(), figures);
    parts.rateShort = QStringLiteral("%1 KiB/s").arg(figures.kibPerSecond);
    parts.timeLeft = timeLeftText(figures);
    parts.timeLeftShort = shortTimeLeft(figures.secondsLeft);
    return parts;
}

void TerminalPanel::drawProgress()
{
    const ProgressParts parts = progressParts();
    if (m_tty) {
        // Fitted to the width the terminal has now, so a resized window is
        // followed at the next redraw; a line whose look has not changed is
        // not drawn again, nor one whose figures alone changed a moment ago.
        const int columns = terminal_width_native::stdoutColumns();
        const QString line = fitProgressLine(parts, columns > 0 ? columns : kDefaultColumns);
        if (line == m_lastDrawnLine)
            return;
        if (parts.percent == m_lastDrawnPercent && m_barClock.isValid() && m_barClock.elapsed() < kFiguresRedrawMs)
            return;
        m_barClock.start();
        m_lastDrawnLine = line;
        m_lastDrawnPercent = parts.percent;
        if (!m_atLineStart && !m_barShown)
            std::fputs("\n", m_out);
        std::fputs((QLatin1Char('\r') + line + QLatin1String("\x1b[K")).toLocal8Bit().constData(), m_out);
        std::fflush(m_out);
        m_barShown = true;
        if (m_progressPos >= m_progressMax) {
            m_runOpen = false;
            endProgressLine();
        }
        return;
    }
    // A pipe gets a line at each quarter, so a log stays readable.
    const int quarter = parts.percent / 25;
    if (quarter <= m_lastReportedQuarter)
        return;
    m_lastReportedQuarter = quarter;
    outLine(QStringLiteral("progress: %1%").arg(quarter * 25));
}

void TerminalPanel::setPanelText(int index, const QString &text)
{
    if (index >= 0 && index < 3)
        m_panels[index] = text;
}

QString TerminalPanel::panelText(int index) const
{
    return index >= 0 && index < 3 ? m_panels[index] : QString();
}

bool TerminalPanel::messageBox(MsgKind kind, const QString &text)
{
    switch (kind) {
    case MsgKind::Error:
        // A box's blank line between the text and its reason reads as a gap here.
        error(QStringLiteral("error: ") + unixLines(text).replace(QLatin1String("\n\n"), QLatin1String("\n")));
        return true;
    case MsgKind::Warning:
        error(QStringLiteral("warning: ") + text);
        return true;
    case MsgKind::Information:
        // A box that repeats the line just printed (a verify's outcome) adds nothing.
        if (text != m_lastSaid)
            outLine(text);
        return true;
    case MsgKind::Question:
        break;
    }
    // Never wait for a person: the flags answer, and without them the answer is No.
    const bool yes = m_options.answer == CliOptions::Answer::Yes;
    const QString how = m_options.answer == CliOptions::Answer::Ask ? LangText(218, QStringLiteral("no (pass --yes to answer yes)"))
                        : yes ? LangText(219, QStringLiteral("yes (--yes)"))
                              : LangText(220, QStringLiteral("no (--no)"));
    outLine(text + QLatin1Char('\n') + LangText(221, QStringLiteral("answered: %1")).arg(how));
    return yes;
}

QStringList TerminalPanel::localAddresses() const
{
    QStringList list;
    ListLocalAddresses(list);
    return list;
}

void TerminalPanel::ButtonPingClick()
{
    if (m_ctx)
        doPingJob(m_ctx);
}
