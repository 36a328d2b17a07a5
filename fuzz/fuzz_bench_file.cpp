// The bench file reader: any bytes as a bench file. A refusal names the file
// and one of the bench's exit statuses; an accepted file holds only lines a
// bench can run (a valid slot used once, a box address or none, commands
// without `inspect`), and writing its lines out again reads back the same.
#include "cli/bench_file.h"
#include "fuzz_support.h"
#include "front/exit_codes.h"
#include "platform/ip_address.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    return path;
}

// The lines as a bench file again: slot, port, address or -, the words.
// Lines end in CR LF, as a file saved on Windows: the reader takes one CR
// off, so a word that itself ends in CR survives.
QByteArray written(const BenchFile &bench)
{
    QByteArray out;
    for (const BenchLine &line : bench.lines) {
        QStringList fields{line.slot, line.port, line.networked() ? line.boxIp : QStringLiteral("-")};
        out += (fields + line.words).join(QLatin1Char(' ')).toUtf8() + "\r\n";
    }
    return out;
}

void checkAccepted(const BenchFile &bench)
{
    QSet<QString> seen;
    for (const BenchLine &line : bench.lines) {
        check(!line.slot.isEmpty() && !line.port.isEmpty() && !line.commands.isEmpty());
        const QString folded = line.slot.toCaseFolded();
        check(!seen.contains(folded));
        seen.insert(folded);
        check(!line.networked() || parseDottedQuad(line.boxIp));
        for (const CliCommand &command : line.commands)
            check(command.kind != CommandKind::Inspect);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static QTemporaryDir folder;
    check(folder.isValid());

    const QString path = writeFile(folder.filePath(QStringLiteral("bench.txt")),
                                   QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    BenchFile bench;
    const Refusal refusal = readBenchFile(path, &bench);
    if (refusal.refused()) {
        check(refusal.exitCode == EXIT_BAD_ARGUMENTS || refusal.exitCode == EXIT_FILE_ERROR);
        check(refusal.message.contains(path));
        return 0;
    }
    checkAccepted(bench);

    // The same lines written out plainly read back as the same bench.
    BenchFile again;
    check(!readBenchFile(writeFile(folder.filePath(QStringLiteral("again.txt")), written(bench)), &again).refused());
    check(again.lines.size() == bench.lines.size());
    for (qsizetype i = 0; i < bench.lines.size(); ++i) {
        const BenchLine &a = bench.lines[i];
        const BenchLine &b = again.lines[i];
        check(a.slot == b.slot && a.port == b.port && a.boxIp == b.boxIp && a.words == b.words);
        check(a.commands.size() == b.commands.size());
        for (qsizetype c = 0; c < a.commands.size(); ++c)
            check(a.commands[c].kind == b.commands[c].kind && a.commands[c].arg == b.commands[c].arg);
    }
    return 0;
}
