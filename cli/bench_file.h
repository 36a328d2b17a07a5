#pragma once
// The bench file of `bench BENCHFILE`: one box per line,
//   SLOT PORT BOX-IP COMMAND [ARG] [COMMAND [ARG]] ...
// UTF-8 text; blank lines and lines starting with # are skipped; fields are
// separated by spaces or tabs. The whole file is read and checked before
// anything else, so that a mistake in its last line costs no box its run.

#include "cli/commands.h"

#include <QList>
#include <QString>
#include <QStringList>

struct BenchLine {
    int number = 0;              // in the file, from 1
    QString slot;                // as written; compared ignoring case
    QString port;                // as --port takes it
    QString boxIp;               // a dotted quad; empty for "-", the serial line only
    QStringList words;           // the commands as written, for reports
    QList<CliCommand> commands;  // their files taken from the bench file's folder
    bool networked() const { return !boxIp.isEmpty(); }
};

struct BenchFile {
    QString path;                // as given
    QList<BenchLine> lines;
    // "bench.txt:3 (slot A)", to put before a reason that concerns a line.
    QString where(const BenchLine &line) const;
    // The line of `slot`, letter case ignored; nullptr when none has it.
    const BenchLine *lineOf(const QString &slot) const;
};

// Reads and checks the file at `path`. Exit 6 when it cannot be read; exit 2
// for a line that is not as above (a malformed slot or address, an unknown
// command, `inspect` or `bench` in a line) or a slot that an earlier line
// has. Each refusal names the file, the line and what to do.
Refusal readBenchFile(const QString &path, BenchFile *out);
