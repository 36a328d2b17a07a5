// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP write their number into
// a pipe (the only safe thing a handler may do here); the program's event
// loop watches the pipe's read end.

#include "platform/stop_signals_native.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace stop_native {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

void onSignal(int number)
{
    const int savedErrno = errno;
    const char kind = char(number == SIGINT ? StopKind::Interrupt : number == SIGTERM ? StopKind::Terminate
                                                                                       : StopKind::HangUp);
    // A full pipe already holds more requests than anyone reads.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &kind, 1);
    errno = savedErrno;
}

bool setFlags(int fd)
{
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

const char *stopName(StopKind kind)
{
    switch (kind) {
    case StopKind::Interrupt: return "SIGINT";
    case StopKind::Terminate: return "SIGTERM";
    case StopKind::HangUp: return "SIGHUP";
    case StopKind::Break: return "SIGBREAK";
    case StopKind::ConsoleClosed: return "console closed";
    }
    return "signal";
}

bool installStopHandlers(WakeFunction, void *, std::string *error)
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe(g_pipe) != 0 || !setFlags(g_pipe[0]) || !setFlags(g_pipe[1])) {
        *error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        // A signal ignored from the start stays ignored: a run under nohup
        // goes on when its terminal closes.
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0 && g_previous[i].sa_handler == SIG_IGN)
            continue;
        if (::sigaction(kSignals[i], &action, nullptr) != 0) {
            *error = std::string("cannot handle ") + strsignal(kSignals[i]) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

int wakeDescriptor() { return g_pipe[0]; }

std::vector<StopKind> takeStopRequests()
{
    std::vector<StopKind> kinds;
    char bytes[16];
    ssize_t n;
    while (g_pipe[0] >= 0 && ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)))
        for (ssize_t i = 0; i < n; ++i)
            kinds.push_back(StopKind(bytes[i]));
    return kinds;
}

void removeStopHandlers()
{
    if (g_pipe[0] < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

} // namespace stop_native
