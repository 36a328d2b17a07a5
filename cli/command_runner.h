#pragma once
// The run of a command list: what happens before the port is opened and what
// follows the attach.

#include <QList>
#include <QString>
#include <QStringList>

class BoxConnection;
class EventLog;
class EventsPanel;
class TerminalPanel;
struct CliCommand;
struct CliOptions;

// How a run (or its command list) ends: the exit status and, for a failure,
// the operator text that says why (empty when the printed error box said it).
struct RunEnd {
    int exit;
    QString reason;
};

// Prints `line` on stderr and ends with `exit` for that reason.
RunEnd endWith(TerminalPanel &panel, int exit, const QString &line);

// Opens the --log file and writes its header (with `arguments`, the command
// line as given), runs an offline `inspect`, checks the files and
// confirmations of the command list and the box address, and then opens the
// --events file into `events`: a refused run writes no event. Returns how the
// run ended here, or an exit of -1 to go on and connect.
RunEnd prepareRun(const CliOptions &options, const QStringList &arguments, EventLog *events);

// After the attach and its Ping: checks every command against the model,
// then runs them in order, stopping at the first that fails, each between
// its command-start and command-end event. Nothing is sent when a check
// refuses.
RunEnd runCommands(BoxConnection &box, EventsPanel &panel, const CliOptions &options);
