#include "platform/terminal_width_native.h"

#include <sys/ioctl.h>
#include <unistd.h>

int terminal_width_native::stdoutColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool terminal_width_native::isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) != 0; }
