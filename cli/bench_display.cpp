/*
 * Shows a bench's boxes to a person in one of two ways, chosen once from whether the output stream
 * is a terminal. On a terminal, BenchDisplay keeps a block of slot lines below the cursor and
 * counts them in m_drawn. redraw moves up over that block and writes it anew, with the slots
 * chosen by slotsThatFit and each line cut by fitSlotLine. printAbove writes a failure or note
 * over the block's top and draws the block again underneath it. Through a pipe, boxLine and note
 * write each line once, with failures and notes on stderr; summary ends the run, and rerunCommand
 * builds the command it offers.
 */
#include "cli/bench_display.h"

#include "front/exit_codes.h"
#include "platform/terminal_width_native.h"
#include "texts/lang_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A terminal that does not say its width is taken as the classic one.
constexpr int kDefaultColumns = 80;
const QLatin1String kPrefix("| ");
// The lines of a box's run that say a failure or a warning, as it prints
// them on stderr when alone: on a terminal shown above the slot lines (the
// rest is in its --log-dir record), through a pipe on stderr.
const QStringList kFailureLines{QStringLiteral("morvaup-cli: "), QStringLiteral("error: "), QStringLiteral("warning: ")};

// Empty parts are left out so a blank field leaves no double space; e.g. {"A", "", "done"} gives
// "A done".
QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QLatin1Char(' '));
}

// An ended box reads done, stopped or failed with its exit code, e.g. "failed (3)"; a box still
// running reads attached once it has a model.
QString stateText(const BenchBoxState &b)
{
    if (b.ended) {
        if (b.ok)
            return LangText(152, QStringLiteral("done"));
        if (b.exit == EXIT_STOPPED)
            return LangText(154, QStringLiteral("stopped"));
        return QStringLiteral("%1 (%2)").arg(LangText(153, QStringLiteral("failed"))).arg(b.exit);
    }
    return b.model.isEmpty() ? LangText(150, QStringLiteral("waiting for the box")) : LangText(151, QStringLiteral("attached"));
}

// The longest text of the given member over every box, shown or not, so the slot and port columns
// line up on every line.
int widest(const QList<BenchBoxState> &boxes, QString BenchBoxState::*field)
{
    int w = 0;
    for (const BenchBoxState &b : boxes)
        w = std::max(w, int((b.*field).size()));
    return w;
}

// A word made only of these characters passes as written. Any other is put in single quotes, with
// each quote inside turned into '\'' so the shell closes, escapes and reopens; e.g. it's gives
// 'it'\''s'.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    return QLatin1Char('\'') + quoted.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace

SlotsShown slotsThatFit(const QList<BenchBoxState> &boxes, int rows)
{
    SlotsShown shown;
    // room is the number of lines the slot block may take; rows 0 (size unknown), or enough room,
    // shows every box.
    const int count = int(boxes.size()), room = std::max(rows - 1, 1);
    if (rows <= 0 || count <= room) {
        for (int i = 0; i < count; ++i)
            shown.boxes << i;
        return shown;
    }
    // One line goes to "... and N more".
    const auto rank = [&](int i) { return boxes[i].ended ? (boxes[i].ok ? 2 : 0) : 1; };
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order << i;
    // Failed and stopped boxes rank 0, running ones 1, succeeded ones 2; the stable sort keeps the
    // file's order within each rank.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    // room - 1 boxes leave the last line for the count; e.g. rows 6 with 10 boxes gives room 5,
    // four boxes, more 6, five lines in all. The chosen indexes are then put back in file order.
    shown.boxes = order.mid(0, room - 1);
    std::sort(shown.boxes.begin(), shown.boxes.end());
    shown.more = count - int(shown.boxes.size());
    return shown;
}

QString fitSlotLine(const SlotLine &l, int columns)
{
    // One column stays free so the line never reaches the terminal's edge and wraps.
    const int room = std::max(columns - 1, 1);
    const QStringList tries[] = {
        {l.slot, l.port, l.model, l.activity, l.percent, l.state},
        {l.slot, l.model, l.activity, l.percent, l.state},
        {l.slot, l.activity, l.percent, l.state},
        {l.slot, l.percent, l.state},
    };
    // The first layout that fits wins; e.g. at 30 columns a 35-character full line gives way to
    // the next one, which has no port.
    for (const QStringList &t : tries)
        if (const QString line = joined(t); line.size() <= room)
            return line;
    // Not even slot, percent and state fit: the last layout is cut at the right.
    return joined(tries[std::size(tries) - 1]).left(room);
}

BenchDisplay::BenchDisplay(std::FILE *out, const QList<BenchBoxState> &boxes)
    : m_out(out), m_boxes(boxes), m_tty(terminal_width_native::isTerminal(out))
{
}

// Text goes out in the local encoding and is flushed at once, so cursor moves and lines reach the
// terminal in order.
void BenchDisplay::print(const QString &text, std::FILE *to)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::FILE *stream = to ? to : m_out;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void BenchDisplay::printAbove(const QString &line)
{
    // Back up to the block's first line, overwrite it with `line` and clear the rest of it; with
    // m_drawn 0 the block is then drawn afresh below, with nothing to move up over.
    if (m_drawn > 0)
        print(QStringLiteral("\x1b[%1A").arg(m_drawn));
    print(QLatin1Char('\r') + line + QStringLiteral("\x1b[K\n"));
    m_drawn = 0;
    redraw();
}

void BenchDisplay::boxLine(int box, const QString &line)
{
    const QString prefixed = m_boxes[box].slot + kPrefix + line;
    const bool failure = std::any_of(kFailureLines.begin(), kFailureLines.end(),
                                     [&](const QString &p) { return line.startsWith(p); });
    // Through a pipe every line goes out whole, failures on stderr; on a terminal only failure
    // lines appear, and the rest is not shown.
    if (!m_tty)
        print(prefixed + QLatin1Char('\n'), failure ? stderr : m_out);   // where a script reads failures, as in a lone run
    else if (failure)
        printAbove(prefixed);
}

void BenchDisplay::boxChanged(int)
{
    if (m_tty)
        redraw();
}

void BenchDisplay::note(const QString &line)
{
    if (m_tty)
        printAbove(line);
    else
        print(line + QLatin1Char('\n'), stderr);
}

// The slots that fit again, fitted to the size the terminal has now; what is
// left below them of an earlier, longer drawing is cleared.
void BenchDisplay::redraw()
{
    // The size is asked for on every redraw, so a resized terminal is followed.
    const terminal_width_native::Size screen = terminal_width_native::size(m_out);
    const int columns = screen.columns > 0 ? screen.columns : kDefaultColumns;
    const int slotWidth = widest(m_boxes, &BenchBoxState::slot), portWidth = widest(m_boxes, &BenchBoxState::port);
    // The model column's width is this fixed text's length; leftJustified never cuts, so a longer
    // model only widens its own line.
    const int modelWidth = QStringLiteral("SOLAN 318").size();
    const SlotsShown shown = slotsThatFit(m_boxes, screen.rows);
    QStringList lines;
    for (const int i : shown.boxes) {
        const BenchBoxState &b = m_boxes[i];
        // An ended box shows no activity and no percent, and neither does a negative percent; the
        // percent fills three places, e.g. 7 gives " 7%".
        const SlotLine line{b.slot.leftJustified(slotWidth), b.port.leftJustified(portWidth), b.model.leftJustified(modelWidth),
                            b.ended ? QString() : joined({b.command, b.step}),
                            b.ended || b.percent < 0 ? QString() : QStringLiteral("%1%").arg(b.percent, 3),
                            stateText(b)};
        lines << fitSlotLine(line, columns);
    }
    if (shown.more > 0) {
        const QByteArray format = LangText(158, QStringLiteral("… and %d more")).toUtf8();
        lines << QString::asprintf(format.constData(), shown.more).left(std::max(columns - 1, 1));
    }
    QString text;
    // Up over the last drawing, each line rewritten and cleared to its end, then everything below
    // cleared, so a drawing shorter than the last leaves no old lines behind.
    if (m_drawn > 0)
        text += QStringLiteral("\x1b[%1A").arg(m_drawn);
    for (const QString &line : lines)
        text += QLatin1Char('\r') + line + QStringLiteral("\x1b[K\n");
    print(text + QStringLiteral("\x1b[J"));
    m_drawn = int(lines.size());
}

void BenchDisplay::summary(const QString &rerun)
{
    // The column heads, one text for the table's layout.
    QList<QStringList> rows{LangText(155, QStringLiteral("Slot|Port|Model|Hardware address|Result|Exit|Seconds|Reason"))
                                .split(QLatin1Char('|'))};
    int succeeded = 0;
    for (const BenchBoxState &b : m_boxes) {
        succeeded += b.ok ? 1 : 0;
        rows << QStringList{b.slot, b.port, b.model.isEmpty() ? QStringLiteral("-") : b.model,
                            b.mac.isEmpty() ? QStringLiteral("-") : b.mac, stateText(b), QString::number(b.exit),
                            QString::number(b.seconds, 'f', 1), b.reason};
    }
    // Each column is as wide as its widest cell, heading included; the last column is not padded,
    // and trimmed drops a row's trailing blanks.
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], int(row[c].size()));
    QString text = QStringLiteral("\n");
    for (const QStringList &row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (c + 1 < row.size() ? row[c].leftJustified(widths[c]) : row[c]);
        text += cells.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    const QByteArray format = LangText(156, QStringLiteral("%d of %d boxes succeeded.")).toUtf8();
    text += QString::asprintf(format.constData(), succeeded, int(m_boxes.size())) + QLatin1Char('\n');
    if (!rerun.isEmpty())
        text += LangText(157, QStringLiteral("Run the failed boxes again with:")) + QLatin1Char('\n') + rerun + QLatin1Char('\n');
    print(text);
}

QString rerunCommand(const QStringList &arguments, const QStringList &slotNames)
{
    QStringList words;
    const QString only = QStringLiteral("--only");
    // --only with the word after it, and --only=VALUE, are dropped, and the new --only goes right
    // after the program word; e.g. "morvaup-cli --only A bench b.txt" with failed B and C gives
    // "morvaup-cli --only B,C bench b.txt".
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == only) {
            ++i;   // and its value
            continue;
        }
        if (a.startsWith(only + QLatin1Char('=')))
            continue;
        words << shellWord(a);
        if (i == 0)   // right after the program: wherever the others stand
            words << only << shellWord(slotNames.join(QLatin1Char(',')));
    }
    return words.join(QLatin1Char(' '));
}
