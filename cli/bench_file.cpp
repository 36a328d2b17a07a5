/*
 * Reads a bench file into a BenchFile and checks every line before anything uses it. readBenchFile
 * refuses a missing, directory, unreadable or oversized file with EXIT_FILE_ERROR. It then splits
 * the rest into lines, decodes each one alone as UTF-8 and hands the fields of each non-blank,
 * non-comment line to parseFields. A line that parseFields refuses, or whose slot an earlier line
 * already has, ends the read with EXIT_BAD_ARGUMENTS and the file and line number; lineOf serves
 * that duplicate check as well as later lookups.
 */
#include "cli/bench_file.h"

#include "cli/cli_texts.h"
#include "front/exit_codes.h"
#include "platform/ip_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// A bench of a thousand boxes takes well under 100 KiB; anything far bigger
// is not a bench file (a device such as /dev/zero would never end).
constexpr qint64 kMaxBenchFileBytes = 1024 * 1024;
// The first three fields are fixed, so a line needs at least four: at least one command.
constexpr int kFixedFields = 3;   // SLOT PORT BOX-IP, then the commands
const QString kSerialOnly = QStringLiteral("-");
const QString kLineShape = QStringLiteral("SLOT PORT BOX-IP COMMAND [ARG] ...");

bool slotCharacter(QChar c)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Letters and digits as QChar judges them, so non-ASCII letters pass too.
bool validSlot(const QString &slot)
{
    return std::all_of(slot.begin(), slot.end(), slotCharacter);
}

// One line's fields into `line`; the reason when they are not a bench line.
QString parseFields(const QStringList &fields, const QString &folder, BenchLine *line)
{
    // Three fields or fewer means no command; e.g. "A ttyUSB0 -" has 3 and is refused.
    if (fields.size() <= kFixedFields)
        return LangText(277, QStringLiteral("a line is %1, this one has %2 field(s); give the slot, the box's port, its "
                                            "address or - for the serial line only, and at least one command"))
            .arg(kLineShape).arg(fields.size());
    line->slot = fields[0];
    if (!validSlot(line->slot))
        return LangText(278, QStringLiteral("slot \"%1\" may hold only letters, digits, - and _; rename it")).arg(line->slot);
    line->port = fields[1];
    if (fields[2] != kSerialOnly) {
        if (!parseDottedQuad(fields[2]))
            return badBoxAddressText(fields[2]);
        line->boxIp = fields[2];
    }
    // Everything after the address is the command list, kept as written in words and parsed into
    // commands.
    line->words = fields.mid(kFixedFields);
    QString error;
    if (!parseCommandList(line->words, &line->commands, &error))
        return error;
    for (CliCommand &c : line->commands) {
        if (c.kind == CommandKind::Inspect)
            return LangText(280, QStringLiteral("inspect works offline and has no place in a bench line; run "
                                                "morvaup-cli --model MODEL inspect IMAGE by itself"));
        // A file argument is taken from the bench file's folder, not the working directory;
        // QDir::filePath keeps an argument that is already absolute as it is.
        if (!c.arg.isEmpty())
            c.arg = QDir(folder).filePath(c.arg);
    }
    return QString();
}

} // namespace

QString BenchFile::where(const BenchLine &line) const
{
    return LangText(281, QStringLiteral("%1:%2 (slot %3)")).arg(path).arg(line.number).arg(line.slot);
}

// A linear scan for the first line whose slot matches ignoring case, so "a" finds the line of slot
// "A".
const BenchLine *BenchFile::lineOf(const QString &slot) const
{
    for (const BenchLine &line : lines)
        if (line.slot.compare(slot, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

Refusal readBenchFile(const QString &path, BenchFile *out)
{
    out->path = path;
    // The lines are cleared first; after a refusal, out holds the lines accepted before it.
    out->lines.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return refuse(EXIT_FILE_ERROR, LangText(282, QStringLiteral("the bench file %1 does not exist; give the path of a "
                                                                    "bench file"))
                                           .arg(path));
    if (info.isDir())
        return refuse(EXIT_FILE_ERROR, LangText(283, QStringLiteral("the bench file %1 is a directory; give the path of a "
                                                                    "bench file"))
                                           .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(EXIT_FILE_ERROR,
                      LangText(284, QStringLiteral("the bench file %1 cannot be read: %2")).arg(path, file.errorString()));
    // One byte past the limit is asked for, so a file of exactly the limit passes, and a longer
    // one or an endless device is caught without reading it all.
    QByteArray bytes = file.read(kMaxBenchFileBytes + 1);
    if (bytes.size() > kMaxBenchFileBytes)
        return refuse(EXIT_FILE_ERROR, LangText(285, QStringLiteral("the bench file %1 is bigger than %2 bytes, which no "
                                                                    "bench file is; give the path of a bench file"))
                                           .arg(path).arg(kMaxBenchFileBytes));
    // Editors on Windows may start the file with a byte-order mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // absolutePath gives an absolute folder even when `path` is relative.
    const QString folder = info.absolutePath();
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QList<QByteArray> rawLines = bytes.split('\n');
    // number counts every line of the file, blank and comment ones included, so messages match an
    // editor's line numbers.
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const int number = int(i + 1);
        const auto at = [&](const QString &reason) {
            return refuse(EXIT_BAD_ARGUMENTS, QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(reason));
        };
        QByteArray raw = rawLines[i];
        if (raw.endsWith('\r'))   // a file saved with Windows line ends
            raw.chop(1);
        // A fresh decoder for each line, so every line is checked on its own.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);   // a cut sequence at the end is an error too
        const QString text = utf8(raw);
        if (utf8.hasError())
            return at(LangText(286, QStringLiteral("the line is not UTF-8 text; save the bench file as UTF-8")));
        const QStringList fields = text.split(blanks, Qt::SkipEmptyParts);
        // # counts only as the first character of the first field, so leading blanks are allowed,
        // and a # later in the line is part of a field.
        if (fields.isEmpty() || fields.first().startsWith(QLatin1Char('#')))
            continue;
        BenchLine line;
        line.number = number;
        if (const QString wrong = parseFields(fields, folder, &line); !wrong.isEmpty())
            return at(wrong);
        if (const BenchLine *earlier = out->lineOf(line.slot))
            return at(LangText(287, QStringLiteral("slot %1 is already the slot of line %2 (slots are compared ignoring "
                                                   "letter case); give each line a slot of its own"))
                          .arg(line.slot).arg(earlier->number));
        out->lines.append(line);
    }
    return {};
}
