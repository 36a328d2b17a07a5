/*
 * Builds the redrawn progress line. joined() sets the percentage beside an optional rate and time
 * left, and barOf() draws a bracketed bar. fitProgressLine tries layouts from the richest to the
 * barest and takes the first that fits the room. When none fits, it falls back to a truncated
 * percentage. shortTimeLeft formats seconds as m:ss or h:mm:ss.
 */
#include "cli/progress_line.h"

#include "texts/lang_text.h"

#include <QList>

namespace {

constexpr int kBarMax = 30;   // characters of the bar when there is room
constexpr int kBarMin = 10;   // narrower than this a bar tells nothing the percentage does not

// One attempt's content: pointers into the clamped copy of the parts, null for a part left out,
// and whether a bar is drawn.
struct Layout {
    const QString *rate;
    const QString *timeLeft;
    bool bar;
};

QString joined(const ProgressParts &parts, const Layout &layout)
{
    // The percentage is right-aligned in three characters, so 5 becomes "  5%".
    QString text = QStringLiteral("%1%").arg(parts.percent, 3);
    // Pointer identity tells whether a long form is in use; long forms get a three-space gap
    // between rate and time left, short forms two.
    const bool longForms = layout.rate == &parts.rate || layout.timeLeft == &parts.timeLeft;
    const QLatin1String gap(longForms ? "   " : "  ");
    if (layout.rate && !layout.rate->isEmpty())
        text += QLatin1Char(' ') + *layout.rate;
    if (layout.timeLeft && !layout.timeLeft->isEmpty())
        text += (layout.rate && !layout.rate->isEmpty() ? gap : QLatin1String(" ")) + *layout.timeLeft;
    return text;
}

QString barOf(int percent, int width)
{
    // Integer division rounds down: 57% of a 20-wide bar fills 1140/100 = 11 cells.
    const int filled = percent * width / 100;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'))
           + QLatin1String("] ");
}

} // namespace

QString fitProgressLine(const ProgressParts &parts, int columns)
{
    // One column is kept free so the cursor never wraps.
    const int room = columns - 1;
    const int percent = qBound(0, parts.percent, 100);
    ProgressParts p = parts;
    p.percent = percent;
    // From the richest line to the barest, each giving up the least important part left.
    const QList<Layout> layouts = {
        {&p.rate, &p.timeLeft, true},           {&p.rateShort, &p.timeLeft, true},
        {&p.rateShort, &p.timeLeftShort, true}, {nullptr, &p.timeLeftShort, true},
        {nullptr, &p.timeLeftShort, false},     {nullptr, nullptr, false},
    };
    for (const Layout &layout : layouts) {
        const QString text = joined(p, layout);
        if (!layout.bar) {
            if (text.size() <= room)
                return text;
            continue;
        }
        // Three characters go to the brackets and trailing space. For example, 80 columns with a
        // 40-character text gives min(30, 79-40-3) = 30.
        const int barWidth = qMin(kBarMax, room - int(text.size()) - 3);   // "[", "] "
        // A bar layout whose bar would be narrower than kBarMin is skipped for the next layout
        // instead of being drawn narrow.
        if (barWidth >= kBarMin)
            return barOf(percent, barWidth) + text;
    }
    // Reached only when even the bare percentage does not fit: its padding is trimmed and it is
    // cut to the room, never to a negative length.
    return joined(p, layouts.last()).trimmed().left(qMax(0, room));
}

QString shortTimeLeft(qint64 seconds)
{
    // For example, 3725 s is 1 h, 2 min, 5 s and shows as 1:02:05; 277 s is under an hour and
    // shows as 4:37.
    const qint64 hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    const QString clock = hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'))
                                          .arg(secs, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return LangText(296, QStringLiteral("%1 left")).arg(clock);
}
