#pragma once
// Stop requests during a run: SIGINT, SIGTERM, SIGHUP (Ctrl+C, Ctrl+Break or
// a closed console on Windows). Outside a job's write phase the run stops at
// once: disconnected, said on stderr (and so in the --log file), exit 130.
// Inside it the first request is put off: the job finishes, the remaining
// commands are skipped, exit 130; a second one stops at once and says that
// the flash is partly written.

#include <QString>

class BoxConnection;
class TerminalPanel;

// From here until endStopWatch() a stop request acts on `box` and speaks
// through `panel`. False (said on stderr) when the requests cannot be caught;
// the run then goes on with the system's default handling.
bool watchStopRequests(BoxConnection &box, TerminalPanel &panel);
void endStopWatch();

// The first stop request as the operator sent it ("SIGTERM"); empty while
// none came.
QString stopRequestName();

// -1 while no stop was asked for; otherwise the exit status of a stopped run,
// after its line was said (once).
int stopExit();
