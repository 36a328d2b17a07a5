#include "cli/bench_display.h"

#include <QRegularExpression>

BenchDisplay::BenchDisplay(std::FILE *out, const QList<BenchBoxState> &boxes) : m_out(out), m_boxes(boxes) {}

void BenchDisplay::print(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

void BenchDisplay::boxLine(int box, const QString &line)
{
    print(m_boxes[box].slot + QStringLiteral("| ") + line + QLatin1Char('\n'));
}

void BenchDisplay::boxChanged(int) {}

void BenchDisplay::note(const QString &line) { print(line + QLatin1Char('\n')); }

void BenchDisplay::summary(const QString &rerun)
{
    for (const BenchBoxState &b : m_boxes)
        print(QStringLiteral("%1 %2 %3\n").arg(b.slot).arg(b.exit).arg(b.reason));
    if (!rerun.isEmpty())
        print(rerun + QLatin1Char('\n'));
}

namespace {
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    return QLatin1Char('\'') + quoted.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}
} // namespace

QString rerunCommand(const QStringList &arguments, const QStringList &slotNames)
{
    QStringList words;
    const QString only = QStringLiteral("--only");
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
