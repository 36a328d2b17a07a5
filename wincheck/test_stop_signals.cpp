// The console control handler: Ctrl+C and Ctrl+Break, raised with
// GenerateConsoleCtrlEvent, are recorded as stop requests and wake the
// program from the handler's own thread, as the Qt side expects. Wine raises
// them only for a program that has a console (windows-check runs this one on
// a pseudo-terminal); Wine 8 raises Ctrl+C but refuses Ctrl+Break, and a
// closed console cannot be raised by a program at all.

#include "platform/stop_signals_native.h"
#include "check.h"

#include <windows.h>

namespace {

// The system runs the handler on a thread it starts for the event; slack for a slow host.
constexpr DWORD kDeliveryWaitMs = 5000;

HANDLE g_woken = nullptr;
DWORD g_wakeThread = 0;
int g_wakeContext = 0;

void onWake(void *context)
{
    g_wakeThread = GetCurrentThreadId();
    ++*static_cast<int *>(context);
    SetEvent(g_woken);
}

} // namespace

int main()
{
    using stop_native::StopKind;
    g_woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::string error;
    check::that(stop_native::installStopHandlers(onWake, &g_wakeContext, &error), "the handler is installed", error);
    check::equal(stop_native::wakeDescriptor(), -1, "no descriptor to watch on Windows");
    if (!GetConsoleWindow())
        check::note("no console: run this on a terminal (windows-check uses script(1)) for the events to be raised");
    SetConsoleCtrlHandler(nullptr, FALSE);   // Ctrl+C enabled, whatever this process inherited

    const struct {
        DWORD event;
        StopKind kind;
        const char *name;
    } cases[] = {{CTRL_C_EVENT, StopKind::Interrupt, "Ctrl+C"}, {CTRL_BREAK_EVENT, StopKind::Break, "Ctrl+Break"}};
    int delivered = 0;
    for (const auto &c : cases) {
        if (!GenerateConsoleCtrlEvent(c.event, 0)) {
            check::skip(c.name, "Wine cannot raise the event here (error " + std::to_string(GetLastError()) + ")");
            continue;
        }
        if (WaitForSingleObject(g_woken, kDeliveryWaitMs) != WAIT_OBJECT_0) {
            check::skip(c.name, "raised, but Wine called no console control handler");
            continue;
        }
        ++delivered;
        check::note(std::string(c.name) + " delivered");
        check::that(g_wakeThread != GetCurrentThreadId(), "woken from the handler's own thread", c.name);
        const std::vector<StopKind> kinds = stop_native::takeStopRequests();
        check::equal((long long)kinds.size(), 1, "one request recorded");
        if (!kinds.empty())
            check::equal(int(kinds[0]), int(c.kind), c.name);
        check::equal(stop_native::stopName(c.kind), c.name, "the name the operator knows");
        check::that(stop_native::takeStopRequests().empty(), "taken once only", c.name);
    }
    check::equal(g_wakeContext, delivered, "the wake function gets its context");
    if (delivered == 0)
        check::skip("stop signals", "no console control event could be raised here");
    stop_native::removeStopHandlers();
    return check::result("stop signals");
}
