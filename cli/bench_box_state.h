#pragma once
// What a bench knows of one box, followed from the box's events as they
// pass: for the display's line, the summary and the bench's own end.

#include "cli/bench_file.h"

#include <QJsonObject>
#include <QString>

struct BenchBoxState {
    QString slot, port;
    QString model, mac;        // from "attached"; empty before it
    QString command, step;     // the command and step under way
    int percent = -1;          // of the step under way; -1 before its first progress
    bool started = false;      // box-start seen
    bool ended = false;        // box-end seen
    bool ok = false;
    int exit = -1;
    double seconds = 0;
    QString reason;

    explicit BenchBoxState(const BenchLine &line) : slot(line.slot), port(line.port) {}
    // Takes in one event of this box (its "event" field names it).
    void apply(const QJsonObject &event);
};
