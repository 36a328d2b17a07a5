// A bench's box runs on Windows: a child started with the creation flags of
// a group of its own gets the stop request passed on to it (Ctrl+Break to
// its group) as a stop request of its own, and the program that passed it
// gets none. The child is this program again ("child PARENT-PID"). Wine
// raises console control events only for a program with a console
// (windows-check runs this one on a pseudo-terminal); Wine 8 refuses
// Ctrl+Break, and the test then says so and skips.

#include "platform/child_group_native.h"
#include "platform/stop_signals_native.h"
#include "check.h"

#include <string>
#include <windows.h>

namespace {

// The child's start and its handler's thread; slack for a slow host.
constexpr DWORD kChildReadyMs = 20000;
constexpr DWORD kDeliveryWaitMs = 5000;
// The child's exit status: this plus the kind of request it got; kNoRequest when none came.
constexpr int kGotRequest = 40;
constexpr int kNoRequest = 3;

std::string readyEventName(unsigned long parent) { return "Local\\morvaup-child-group-ready-" + std::to_string(parent); }

HANDLE g_woken = nullptr;
void onWake(void *) { SetEvent(g_woken); }

int child(unsigned long parent)
{
    g_woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::string error;
    if (!stop_native::installStopHandlers(onWake, nullptr, &error))
        return 1;
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEventName(parent).c_str());
    if (!ready)
        return 2;
    SetEvent(ready);
    if (WaitForSingleObject(g_woken, kChildReadyMs) != WAIT_OBJECT_0)
        return kNoRequest;
    const std::vector<stop_native::StopKind> kinds = stop_native::takeStopRequests();
    return kinds.size() == 1 ? kGotRequest + int(kinds[0]) : 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "child")
        return child(std::stoul(argv[2]));

    g_woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::string error;
    check::that(stop_native::installStopHandlers(onWake, nullptr, &error), "the parent's handler is installed", error);
    if (!GetConsoleWindow())
        check::note("no console: run this on a terminal (windows-check uses script(1)) for the events to be raised");
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyEventName(GetCurrentProcessId()).c_str());

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = "\"" + std::string(self) + "\" child " + std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                        DWORD(child_native::ownGroupCreationFlags()), nullptr, nullptr, &startup, &child);
    check::that(started, "the child starts in a group of its own", "error " + std::to_string(GetLastError()));
    if (!started)
        return check::result("child group");
    check::that(WaitForSingleObject(ready, kChildReadyMs) == WAIT_OBJECT_0, "the child is ready");

    if (!child_native::passStop(child.dwProcessId, stop_native::StopKind::Interrupt, &error)) {
        check::skip("the stop passed on", "Wine cannot raise Ctrl+Break here (" + error + ")");
        TerminateProcess(child.hProcess, 1);
    } else {
        check::that(WaitForSingleObject(child.hProcess, kDeliveryWaitMs + kChildReadyMs) == WAIT_OBJECT_0,
                    "the child ends after the stop");
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        if (code == DWORD(kNoRequest))
            check::skip("the stop passed on", "raised, but Wine called no console control handler in the child");
        else
            check::equal(code, kGotRequest + int(stop_native::StopKind::Break), "the child got one Ctrl+Break");
        check::that(WaitForSingleObject(g_woken, 0) != WAIT_OBJECT_0 && stop_native::takeStopRequests().empty(),
                    "the parent got no stop request of its own");
    }
    WaitForSingleObject(child.hProcess, kDeliveryWaitMs);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    stop_native::removeStopHandlers();

    check::equal(child_native::crashName(int(0xC0000005)), "exception 0xC0000005", "a crash named for the operator");
    return check::result("child group");
}
