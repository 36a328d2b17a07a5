#include "platform/terminal_width_native.h"

#include <io.h>
#include <windows.h>

terminal_width_native::Size terminal_width_native::size(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return {};
    // The visible window, not the buffer: a line wider than the window wraps,
    // and a cursor move above the window's top goes nowhere.
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool terminal_width_native::isTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }
