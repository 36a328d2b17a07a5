#pragma once
// The panel of the command line: log lines and status texts on stdout (on
// stderr when --events - takes stdout), errors and warnings on stderr, the
// upload progress as a bar on a terminal and as plain lines on a pipe,
// questions answered by --yes/--no. The bar's line is fitted to the
// terminal's width and redrawn in place (cli/progress_line).

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "link/panel.h"

#include <QElapsedTimer>

#include <cstdio>


struct kx_context;

class TerminalPanel : public Panel {
public:
    explicit TerminalPanel(const CliOptions &options);

    void setContext(kx_context *ctx) { m_ctx = ctx; }

    void appendLog(const QString &text) override;
    void AddLogLine(const QString &text) override;
    void SetStatusText(const QString &text, bool repaint = true) override;
    QString statusText() const override { return m_status; }
    void setProgressMax(int max) override;
    int progressMax() const override { return m_progressMax; }
    void setProgressPos(int pos) override;
    int progressPos() const override { return m_progressPos; }
    void setPanelText(int index, const QString &text) override;
    QString panelText(int index) const override;
    void clearLog() override {}
    bool messageBox(MsgKind kind, const QString &text) override;
    void modelRecognised(const QString &model) override;

    bool useNetChecked() const override { return m_options.useNet; }
    QString pcIpText() const override { return m_options.pcIp; }
    QString boxIpText() const override { return m_options.boxIp; }
    QStringList localAddresses() const override;
    QString comPortName() const override { return m_options.port; }

    void ButtonPingClick() override;

    // A line on stderr (ends the progress bar first).
    void error(const QString &text);
    // `text` as a line of its own on stdout (memo "\r\n" line ends become "\n").
    void outLine(const QString &text);
    // Nothing more is printed or logged: after a stop the job unwinds with
    // failures that only repeat what the stop line said.
    void silence() { m_silent = true; }

private:
    void out(const QString &text);
    void record(const QString &text);
    // After a write into the --log record: the first that failed is said once.
    void recorded(bool written);
    void endProgressLine();
    void finishCompletedRun();
    ProgressParts progressParts() const;
    void drawProgress();

    CliOptions m_options;
    std::FILE *m_out;            // where log lines, status texts and the bar go
    kx_context *m_ctx = nullptr;
    QString m_status;
    QString m_panels[3];
    int m_progressMax = 100, m_progressPos = 0;
    bool m_tty = false;
    bool m_barShown = false;     // a progress bar occupies the current terminal line
    bool m_atLineStart = true;   // stdout's last character was a line end
    int m_lastReportedQuarter = 0;   // pipe: progress reported in steps of 25 %
    bool m_runOpen = false;      // a run of the bar has begun and not reached its end
    int m_lastDrawnPercent = -1; // terminal: what the line shows
    QString m_lastDrawnLine;
    QElapsedTimer m_barClock;    // since the bar was last drawn
    QString m_lastSaid;          // the status or log text of the line printed last
    bool m_silent = false;
};
