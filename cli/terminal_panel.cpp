#include "cli/terminal_panel.h"

#include "cli/event_log.h"
#include "cli/run_log.h"
#include "jobs/ping_job.h"
#include "link/kxtest_log.h"
#include "platform/local_addresses.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
constexpr int kBarWidth = 30;   // characters of the progress bar
// The figures beside the bar change with every block received; more often than
// this they could not be read anyway.
constexpr int kFiguresRedrawMs = 200;
// Memo texts end lines with "\r\n"; a terminal wants "\n".
QString unixLines(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
}

TerminalPanel::TerminalPanel(const CliOptions &options)
    : m_options(options), m_out(humanOutput(options)), m_tty(isatty(fileno(m_out)) != 0)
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
void TerminalPanel::record(const QString &text)
{
    if (writeRunLog(text))
        return;
    error(QStringLiteral("morvaup-cli: warning: the log file %1 cannot be written (%2); the record of this run is "
                         "incomplete. The command under way runs to its end, the commands after it are skipped.")
              .arg(runLogPath(), runLogFailure()));
}

void TerminalPanel::outLine(const QString &text)
{
    out((m_atLineStart ? QString() : QStringLiteral("\n")) + unixLines(text) + QLatin1Char('\n'));
}

void TerminalPanel::endProgressLine()
{
    if (m_barShown) {
        std::fputs("\n", m_out);
        m_barShown = false;
        m_atLineStart = true;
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
        m_lastDrawnFilled = m_lastDrawnPercent = -1;
    }
    m_progressPos = pos;
    if (pos > 0 && m_progressMax > 0 && !m_silent)
        drawProgress();
}

void TerminalPanel::drawProgress()
{
    const int pos = qMin(m_progressPos, m_progressMax);
    const int percent = int(qint64(pos) * 100 / m_progressMax);
    if (m_tty) {
        // The job's own figures (rate and time left, or the bytes received) stand
        // beside the bar; a bar whose look has not changed is not drawn again.
        const QString figures = m_panels[2].trimmed();
        const int filled = int(qint64(pos) * kBarWidth / m_progressMax);
        const bool barMoved = filled != m_lastDrawnFilled || percent != m_lastDrawnPercent;
        if (!barMoved && (figures == m_lastDrawnFigures || (m_barClock.isValid() && m_barClock.elapsed() < kFiguresRedrawMs)))
            return;
        m_barClock.start();
        m_lastDrawnFilled = filled;
        m_lastDrawnPercent = percent;
        m_lastDrawnFigures = figures;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'));
        if (!m_atLineStart && !m_barShown)
            std::fputs("\n", m_out);
        std::fputs(QStringLiteral("\r[%1] %2% %3\x1b[K").arg(bar).arg(percent, 3).arg(figures).toLocal8Bit().constData(),
                   m_out);
        std::fflush(m_out);
        m_barShown = true;
        if (pos == m_progressMax)
            endProgressLine();
        return;
    }
    // A pipe gets a line at each quarter, so a log stays readable.
    const int quarter = percent / 25;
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
    const char *how = m_options.answer == CliOptions::Answer::Ask ? "no (pass --yes to answer yes)"
                      : yes                                       ? "yes (--yes)"
                                                                  : "no (--no)";
    outLine(text + QStringLiteral("\nanswered: %1").arg(QLatin1String(how)));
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
