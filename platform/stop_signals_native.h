#pragma once
// Requests to stop the program that come from outside it: the signals SIGINT,
// SIGTERM and SIGHUP on POSIX; Ctrl+C, Ctrl+Break and a closed console window
// on Windows. The handlers only record the request and wake the program's
// thread; what a stop means is decided there. No Qt here; one implementation
// file per operating system (stop_signals_posix.cpp, stop_signals_win.cpp).

#include <string>
#include <vector>

namespace stop_native {

enum class StopKind : int { Interrupt = 1, Terminate, HangUp, Break, ConsoleClosed };

// What an operator knows the request by: "SIGINT", "Ctrl+C", ...
const char *stopName(StopKind kind);

// Called on the handler's own thread (Windows) once a request is recorded.
using WakeFunction = void (*)(void *context);

// Installs the handlers, once per process. On POSIX a request makes
// wakeDescriptor() readable; on Windows the handler's thread calls `wake`.
// False with the system's reason in `error`.
bool installStopHandlers(WakeFunction wake, void *context, std::string *error);
// The descriptor to watch for requests (the read end of a pipe), or -1 where
// the system calls `wake` instead.
int wakeDescriptor();
// The requests recorded since the last call, oldest first.
std::vector<StopKind> takeStopRequests();
// The system's own handling again; `wake` is not called any more, and a
// console-close handler that waits for the program to finish is released.
void removeStopHandlers();

// A write to a pipe whose reader has gone fails with an error instead of
// ending the program (POSIX SIGPIPE; nothing to do on Windows).
void ignoreBrokenPipe();

} // namespace stop_native
