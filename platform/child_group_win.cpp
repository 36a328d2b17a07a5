// Children in groups of their own on Windows: CREATE_NEW_PROCESS_GROUP at
// creation, stop requests as Ctrl+Break to the child's group (Ctrl+C is
// switched off in a new group).

#include "platform/child_group_native.h"

#include <cstdio>
#include <windows.h>

namespace child_native {

unsigned long ownGroupCreationFlags() { return CREATE_NEW_PROCESS_GROUP; }

void enterOwnGroup() {}

bool passStop(long long pid, stop_native::StopKind, std::string *error)
{
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(pid)))
        return true;
    *error = "cannot send Ctrl+Break to process " + std::to_string(pid) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
}

std::string crashName(int code)
{
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    return text;
}

} // namespace child_native
