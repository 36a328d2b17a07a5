// Stop requests on Windows: a console control handler for Ctrl+C, Ctrl+Break
// and the console window being closed. The system runs it on a thread of its
// own, so it records the request under a lock and calls the wake function,
// which hands the request to the program's thread.

#include "platform/stop_signals_native.h"

#include <windows.h>

namespace stop_native {

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<StopKind> g_requests;
WakeFunction g_wake = nullptr;
void *g_context = nullptr;
bool g_installed = false;
// Set when the program lets go: a closed console ends the process as soon as
// its handler returns, so that handler waits for the program to finish (the
// system still ends the process after its own time-out).
HANDLE g_released = nullptr;

BOOL WINAPI onControl(DWORD type)
{
    StopKind kind;
    switch (type) {
    case CTRL_C_EVENT: kind = StopKind::Interrupt; break;
    case CTRL_BREAK_EVENT: kind = StopKind::Break; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: kind = StopKind::ConsoleClosed; break;
    default: return FALSE;
    }
    AcquireSRWLockExclusive(&g_lock);
    const bool handled = g_installed;
    if (handled) {
        g_requests.push_back(kind);
        if (g_wake)
            g_wake(g_context);
    }
    ReleaseSRWLockExclusive(&g_lock);
    if (handled && kind == StopKind::ConsoleClosed && g_released)
        WaitForSingleObject(g_released, INFINITE);
    return handled ? TRUE : FALSE;
}

} // namespace

const char *stopName(StopKind kind)
{
    switch (kind) {
    case StopKind::Interrupt: return "Ctrl+C";
    case StopKind::Break: return "Ctrl+Break";
    case StopKind::ConsoleClosed: return "console closed";
    case StopKind::Terminate: return "SIGTERM";
    case StopKind::HangUp: return "SIGHUP";
    }
    return "stop request";
}

bool installStopHandlers(WakeFunction wake, void *context, std::string *error)
{
    AcquireSRWLockExclusive(&g_lock);
    g_wake = wake;
    g_context = context;
    g_installed = true;
    if (!g_released)
        g_released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(g_released);
    ReleaseSRWLockExclusive(&g_lock);
    if (!SetConsoleCtrlHandler(onControl, TRUE)) {
        *error = "cannot install the console control handler (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

int wakeDescriptor() { return -1; }

std::vector<StopKind> takeStopRequests()
{
    AcquireSRWLockExclusive(&g_lock);
    std::vector<StopKind> kinds;
    kinds.swap(g_requests);
    ReleaseSRWLockExclusive(&g_lock);
    return kinds;
}

void removeStopHandlers()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    AcquireSRWLockExclusive(&g_lock);
    g_installed = false;
    g_wake = nullptr;
    g_context = nullptr;
    g_requests.clear();
    ReleaseSRWLockExclusive(&g_lock);
    if (g_released)
        SetEvent(g_released);
}

void ignoreBrokenPipe() {}

} // namespace stop_native
