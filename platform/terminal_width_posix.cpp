/*
 * Asks the terminal behind a stream for its size with TIOCGWINSZ; a failed ioctl, as on a pipe,
 * gives zeros.
 */
#include "platform/terminal_width_native.h"

#include <sys/ioctl.h>
#include <unistd.h>

terminal_width_native::Size terminal_width_native::size(std::FILE *stream)
{
    winsize ws{};
    if (ioctl(::fileno(stream), TIOCGWINSZ, &ws) != 0)
        return {};
    return {ws.ws_col, ws.ws_row};
}

bool terminal_width_native::isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) != 0; }
