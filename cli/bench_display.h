#pragma once
// The human display of a bench. Through a pipe (or into a file) every line
// a box's run prints comes out whole, prefixed "SLOT| ". At the end a
// summary table, and when boxes failed a command line that runs just them.

#include "cli/bench_box_state.h"

#include <QList>
#include <QString>

#include <cstdio>

class BenchDisplay {
public:
    BenchDisplay(std::FILE *out, const QList<BenchBoxState> &boxes);

    // A line box `box` printed (its log, status texts, errors).
    void boxLine(int box, const QString &line);
    // Box `box`'s state changed (an event passed).
    void boxChanged(int box);
    // A line of the bench's own (a warning).
    void note(const QString &line);
    // The summary of the boxes, and `rerun` (empty when none failed).
    void summary(const QString &rerun);

private:
    void print(const QString &text);

    std::FILE *m_out;
    const QList<BenchBoxState> &m_boxes;
};

// The command line `arguments` (program first) again with --only `slotNames`
// in place of any --only, quoted for a POSIX shell where a word needs it.
QString rerunCommand(const QStringList &arguments, const QStringList &slotNames);
