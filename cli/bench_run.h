#pragma once
// `morvaup-cli [options] bench BENCHFILE`: many boxes, one per line of the
// bench file.

struct CliOptions;

// Reads the bench file and checks it and the options before anything is
// opened; with --check ends there. Returns the exit status.
int runBench(const CliOptions &options);
