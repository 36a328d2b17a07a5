#pragma once
// How large the terminal is that shows a stream, without Qt. Read again at
// each redraw, so a resized window is followed at once. One implementation
// per system: terminal_width_posix.cpp (TIOCGWINSZ), terminal_width_win.cpp
// (the console's window).

#include <cstdio>

namespace terminal_width_native {

// Whether `stream` is a terminal or console (not a pipe or a file).
bool isTerminal(std::FILE *stream);

// The visible columns and rows of the terminal or console `stream` writes
// to; 0 for each when it is none or does not say.
struct Size {
    int columns = 0, rows = 0;
};
Size size(std::FILE *stream);

// The columns of the terminal or console on standard output; 0 when it is
// none or does not say.
inline int stdoutColumns() { return size(stdout).columns; }

} // namespace terminal_width_native
