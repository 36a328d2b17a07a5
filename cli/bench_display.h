#pragma once
// The human display of a bench. On a terminal one line per slot, redrawn in
// place and fitted to the terminal's width (slot, port, model, the command
// and step under way, percent, state) and height (the slots that fit, and a
// line saying how many more); the boxes' error lines come above them. Through a pipe (or into a file) every line a box's run prints comes
// out whole, prefixed "SLOT| " (its progress a line at each quarter). At the
// end a summary table, and when boxes failed a command line that runs just
// them again.

#include "cli/bench_box_state.h"

#include <QList>
#include <QString>
#include <QStringList>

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
    void print(const QString &text, std::FILE *to = nullptr);
    // Above the slot lines on a terminal, which are drawn again below it.
    void printAbove(const QString &line);
    void redraw();

    std::FILE *m_out;
    const QList<BenchBoxState> &m_boxes;
    bool m_tty = false;
    int m_drawn = 0;   // terminal: slot lines below the cursor's line start
};

// Which slots a terminal `rows` high shows (0: it does not say; all of them).
// A redraw moves the cursor up over the lines it drew, which works only
// while they and the cursor's line fit on the screen: at most rows - 1
// lines. When the slots do not fit, the failed boxes come first, then the
// ones still running, then the rest, each in the bench file's order, and
// the last line says how many more there are.
struct SlotsShown {
    QList<int> boxes;   // indexes into the bench's boxes, in the bench file's order
    int more = 0;       // boxes left out
};
SlotsShown slotsThatFit(const QList<BenchBoxState> &boxes, int rows);

// One slot's line on a terminal: slot, port and model padded to the widths
// given, the command and step, the percent, the state.
struct SlotLine {
    QString slot, port, model, activity, percent, state;
};
// `line` for a terminal `columns` wide: never more than columns - 1
// characters, so "\r" and cursor moves redraw it in place. The port gives
// way first, then the model, then the command and step; the slot, the
// percent and the state stay (cut only when not even they fit).
QString fitSlotLine(const SlotLine &line, int columns);

// The command line `arguments` (program first) again with --only `slotNames`
// in place of any --only, quoted for a POSIX shell where a word needs it.
QString rerunCommand(const QStringList &arguments, const QStringList &slotNames);
