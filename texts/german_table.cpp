// Reads german.txt, written with LF line ends but possibly checked out with CRLF.
#include "texts/german_table.h"

namespace {

// "\r", "\n" and "\\" in the data file stand for CR, LF and a backslash.
QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else
            out += next;
    }
    return out;
}

} // namespace

QHash<int, QString> parseGermanTable(const QByteArray &data)
{
    QHash<int, QString> table;
    const QString all = QString::fromUtf8(data);
    for (QString line : all.split(QLatin1Char('\n'))) {
        // A checkout with CRLF line ends leaves a carriage return on every line.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        const int number = line.left(tab).toInt(&ok);
        if (tab > 0 && ok)
            table.insert(number, unescape(line.mid(tab + 1)));
    }
    return table;
}
