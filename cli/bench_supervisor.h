#pragma once
// The supervisor of a bench: one child process per box (a lone run of this
// program with its line's options, see bench_child.h), each in a process
// group of its own, so a box that hangs, crashes or is stopped takes no
// other box with it. It passes the children's events on to --events between
// its own bench-start and bench-end, writes the box-end of a child that died
// without one, passes each stop request it receives once to every child and
// waits for all of them.

#include "cli/bench_box_state.h"
#include "cli/bench_file.h"
#include "cli/cli_options.h"

#include <QList>

class BenchRelay;
class EventLog;

// Runs the boxes of `run` (checked already) and returns the bench's exit
// status: 130 when a stop request came, else 7 when a box failed, else 0.
// The boxes in network mode go through `relay`, open already.
int superviseBench(const CliOptions &options, const QList<BenchLine> &run, EventLog &events, BenchRelay &relay);
