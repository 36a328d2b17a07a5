/*
 * Packs a bench child's slot, argument words and optional relay port into one compact JSON object,
 * and builds the command-line arguments for one line's box. benchChildArguments places that JSON
 * text after the bench-child option, and decodeBenchChild reads back what encodeBenchChild wrote.
 */
#include "cli/bench_child.h"

#include "cli/cli_options.h"
#include "texts/lang_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kSlot = QStringLiteral("slot");
const QString kWords = QStringLiteral("words");
const QString kRelay = QStringLiteral("relay");
}

QString encodeBenchChild(const BenchChild &child)
{
    QJsonObject o{{kSlot, child.slot}, {kWords, QJsonArray::fromStringList(child.words)}};
    // A relay port of 0 is left out, and decoding an object without it gives 0 again.
    if (child.relayPort != 0)
        o.insert(kRelay, int(child.relayPort));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool decodeBenchChild(const QString &text, BenchChild *out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject o = doc.object();
    // Text that is no object, lacks a non-empty slot string or lacks a words array is refused with
    // out untouched; a relay outside 0..65535 is refused after slot and words were already written
    // to out.
    if (!doc.isObject() || !o.value(kSlot).isString() || o.value(kSlot).toString().isEmpty() || !o.value(kWords).isArray())
        return false;
    out->slot = o.value(kSlot).toString();
    out->words = o.value(kWords).toVariant().toStringList();
    const int relay = o.value(kRelay).toInt(0);
    if (relay < 0 || relay > 0xFFFF)
        return false;
    out->relayPort = quint16(relay);
    return true;
}

QStringList benchChildArguments(const CliOptions &line, const BenchChild &child)
{
    QStringList args{QStringLiteral("--port"), line.port};
    if (line.useNet)
        args << QStringLiteral("--net") << QStringLiteral("--pc-ip") << line.pcIp << QStringLiteral("--box-ip") << line.boxIp;
    // Every box speaks the supervisor's language, whatever chose it.
    args << QStringLiteral("--lang") << CurrentLanguage << QStringLiteral("--wait-box")
         << QString::number(line.waitBoxSeconds) << QStringLiteral("--debug-level") << QString::number(line.debugLevel);
    // Ask passes no option; Yes and No become --yes or --no.
    if (line.answer != CliOptions::Answer::Ask)
        args << (line.answer == CliOptions::Answer::Yes ? QStringLiteral("--yes") : QStringLiteral("--no"));
    if (line.force)
        args << QStringLiteral("--force");
    if (line.changedOnly)
        args << QStringLiteral("--changed-only");
    if (!line.logFile.isEmpty())
        args << QStringLiteral("--log") << line.logFile;
    args << QStringLiteral("--events") << QStringLiteral("-");
    args << QStringLiteral("--%1").arg(QLatin1String(kBenchChildOption)) << encodeBenchChild(child);
    args << QStringLiteral("--");   // an image whose name starts with - is no option
    // Each command is its word followed by its argument when it has one, all after the "--".
    for (const CliCommand &c : line.commands) {
        args << c.word;
        if (!c.arg.isEmpty())
            args << c.arg;
    }
    return args;
}
