#include "platform/terminal_width_native.h"

#include <io.h>
#include <windows.h>

int terminal_width_native::stdoutColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // The visible window, not the buffer: a line wider than the window wraps.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool terminal_width_native::isTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }
