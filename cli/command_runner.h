#pragma once
// The run of a command list: what happens before the port is opened and what
// follows the attach.

#include <QList>

class BoxConnection;
class TerminalPanel;
struct CliCommand;
struct CliOptions;

// Opens the --log file, runs an offline `inspect`, and checks the files and
// confirmations of the command list. Returns the exit status when the run
// ends here, or -1 to go on and connect.
int prepareRun(const CliOptions &options);

// After the attach and its Ping: checks every command against the model,
// then runs them in order, stopping at the first that fails. Returns the exit
// status. Nothing is sent when a check refuses.
int runCommands(BoxConnection &box, TerminalPanel &panel, const CliOptions &options);
