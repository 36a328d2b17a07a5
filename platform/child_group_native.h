#pragma once
// A child process in a process group of its own, so that a terminal's Ctrl+C
// reaches only the program that started it, which passes each stop request
// on itself. No Qt here; one implementation file per operating system
// (child_group_posix.cpp, child_group_win.cpp).

#include "platform/stop_signals_native.h"

#include <string>

namespace child_native {

// Flags for the system's process creation that start a new group: Windows'
// CREATE_NEW_PROCESS_GROUP; 0 on POSIX, where the child moves itself.
unsigned long ownGroupCreationFlags();
// Run in the child between fork and exec: POSIX setpgid(0, 0); nothing on
// Windows. Only async-signal-safe calls.
void enterOwnGroup();
// Passes a stop request of `kind` to the child `pid`: the same signal on
// POSIX; Ctrl+Break to its group on Windows (a new group ignores Ctrl+C).
// False with the system's reason in `error`.
bool passStop(long long pid, stop_native::StopKind kind, std::string *error);
// What ended a child that did not exit by itself, for an operator: "SIGKILL"
// for a POSIX signal, "exception 0xC0000005" on Windows.
std::string crashName(int code);

} // namespace child_native
