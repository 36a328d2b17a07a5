// Children in groups of their own on POSIX: setpgid in the child, signals by kill.

#include "platform/child_group_native.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string.h>
#include <unistd.h>

namespace child_native {

unsigned long ownGroupCreationFlags() { return 0; }

void enterOwnGroup() { ::setpgid(0, 0); }

bool passStop(long long pid, stop_native::StopKind kind, std::string *error)
{
    using stop_native::StopKind;
    // Interrupt maps to SIGINT, HangUp to SIGHUP, and any other kind to SIGTERM.
    const int number = kind == StopKind::Interrupt ? SIGINT : kind == StopKind::HangUp ? SIGHUP : SIGTERM;
    // A positive pid signals only that child, not the rest of its group.
    if (::kill(pid_t(pid), number) == 0)
        return true;
    *error = std::string("cannot signal process ") + std::to_string(pid) + ": " + std::strerror(errno);
    return false;
}

std::string crashName(int code)
{
    // The abbreviation lacks the "SIG" prefix and is null for an unknown number, which then reads
    // as "signal N".
    if (const char *abbreviation = ::sigabbrev_np(code))
        return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(code);
}

} // namespace child_native
