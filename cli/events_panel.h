#pragma once
// The terminal panel of a run that writes events: it prints as the terminal
// panel does and hands what the jobs tell it (their steps and the progress
// bar) to the box's events. It also keeps the last error box's text, the
// operator's reason for a failure that ends the run before any command.

#include "cli/box_events.h"
#include "cli/terminal_panel.h"

class EventsPanel : public TerminalPanel {
public:
    EventsPanel(const CliOptions &options, BoxEvents &events) : TerminalPanel(options), m_events(events) {}

    void setProgressPos(int pos) override
    {
        TerminalPanel::setProgressPos(pos);
        m_events.progress(pos, progressMax());
    }
    void stepStarted(StepKind kind) override { m_events.stepStarted(kind); }
    void stepEnded(StepKind kind) override { m_events.stepEnded(kind); }
    bool messageBox(MsgKind kind, const QString &text) override
    {
        if (kind == MsgKind::Error)
            m_lastError = text.simplified();   // an error box's blank lines, one line in an event
        return TerminalPanel::messageBox(kind, text);
    }

    BoxEvents &events() { return m_events; }
    QString lastError() const { return m_lastError; }

private:
    BoxEvents &m_events;
    QString m_lastError;
};
