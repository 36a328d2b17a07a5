#pragma once
// inspect IMAGE --model MODEL: offline, what flashing IMAGE on MODEL would do
// (size, the blocks examined for a jffs2 start, the erase after the copy).

#include <QString>

class TerminalPanel;

// Returns the exit status: 0 inspected, 1 too big for the model, 2 unknown
// model, 6 the image cannot be read.
int runInspect(TerminalPanel &panel, const QString &model, const QString &imagePath);
