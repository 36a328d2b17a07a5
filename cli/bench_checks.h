#pragma once
// What a bench checks before any port is opened, so that a refusal ends it
// with nothing sent: the whole file's syntax has been read by then; here come
// the options against the file, the lines chosen to run, and for those the
// ports, files and addresses. Each check a lone run has is the lone run's own,
// applied to every line as the options of that line's box.

#include "cli/bench_file.h"
#include "cli/cli_options.h"

// The options a lone run of `line` would take: the bench's shared ones with
// the line's port, address and commands, its log in --log-dir as SLOT.log.
CliOptions lineOptions(const CliOptions &bench, const BenchLine &line);

// --pc-ip's UDP port 19288 could not be bound for `why`: exit 5.
Refusal pcPortRefusal(const QString &pcIp, const QString &why);

// Every check that needs no box, in the order of their exit statuses: 2 (the
// options against the file, --only, a port, box address or written file used
// twice, a box address without --pc-ip), 6 (images, backup targets, the boxes'
// logs, --log-dir, --events; a missing confirmation then ends with 2 and its
// question in `question`), and last 5 (--pc-ip, the box addresses, the bind
// of --pc-ip's UDP port, released at once). `run` receives the lines that run.
Refusal checkBench(const CliOptions &options, const BenchFile &file, QList<BenchLine> *run, QString *question);
