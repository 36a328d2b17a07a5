#pragma once
// The files one run of morvaup-cli names, and the check that no file the run
// writes (a backup target, the --log file) is also read, written or opened
// as the serial port by another use of the same run: `backup X flash X` would
// flash the old firmware back and lose the new image.

#include "cli/commands.h"

struct CliOptions;

// Exit 2 naming both uses when a written file is used twice. Names are
// compared as the files they stand for (symbolic and hard links, relative
// paths); a file that does not exist yet, by its absolute path.
Refusal checkFileUses(const CliOptions &options);
