/*
 * Parses one box's --events output and checks it against a fixed schema. parseLines turns text
 * into JSON objects. checkEvents then walks them once, tracking whether the box is attached, the
 * command under way and the time of the last progress, and returns the first violation as text.
 * digest condenses a run into words a test table can compare. kFields drives both the field-set
 * and type checks, while kModels and kSteps bound the values of attached and progress events. The
 * anonymous namespace gives each test file that includes the header its own copy.
 */
#pragma once
// The events of one box as a reader takes them (--events): every line a JSON
// object, the fields, types and order of a box's events, and a digest of a
// run for a table to compare.

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Any command-end or box-end with this exit value must give the reason "stopped".
constexpr int kStopped = 130;
constexpr qint64 kProgressSpacingMs = 1000;   // what a reader is promised between progress events

// The only values accepted for the model of an attached event.
const QStringList kModels{"KX210", "KX23xx", "SOLAN 318", "KX4000", "KX4020"};
const QStringList kSteps{"upload", "compare", "erase", "copy", "check", "download"};

// JSON has one number type, so Int means a number with no fractional part and Number means any
// number.
enum class Type { String, StringOrNull, Bool, Int, Number, Strings };

// The fields of each event besides time, event and slot, and their types.
const QMap<QString, QMap<QString, Type>> kFields{
    {"box-start", {{"port", Type::String}, {"box_ip", Type::StringOrNull}, {"commands", Type::Strings}}},
    {"attached", {{"model", Type::String}, {"mac", Type::StringOrNull}}},
    {"command-start", {{"command", Type::String}, {"arg", Type::StringOrNull}}},
    {"progress", {{"command", Type::String}, {"step", Type::String}, {"percent", Type::Int}}},
    {"command-end", {{"command", Type::String}, {"ok", Type::Bool}, {"exit", Type::Int}, {"reason", Type::String}}},
    {"box-end", {{"ok", Type::Bool}, {"exit", Type::Int}, {"reason", Type::String}, {"seconds", Type::Number}}},
};

bool hasType(const QJsonValue &v, Type type)
{
    switch (type) {
    case Type::String: return v.isString();
    case Type::StringOrNull: return v.isString() || v.isNull();
    case Type::Bool: return v.isBool();
    // 42.0 passes because truncating to qint64 leaves it unchanged; 42.5 fails because truncation
    // gives 42.
    case Type::Int: return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
    case Type::Number: return v.isDouble();
    case Type::Strings:
        // An empty array passes, since all_of holds on no elements.
        return v.isArray() && std::all_of(v.toArray().begin(), v.toArray().end(), [](const QJsonValue &e) { return e.isString(); });
    }
    return false;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives empty text. parseLines turns that into no events, and
    // checkEvents reports "no events".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every line as a JSON object; the first line that is none is a problem.
QList<QJsonObject> parseLines(const QByteArray &text, QString *problem)
{
    QList<QJsonObject> events;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Text ending in a newline splits into a final empty piece. Only that last piece is
        // skipped, so an empty line in the middle fails as no JSON object.
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;   // after the last line end
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        if (!doc.isObject()) {
            *problem = QStringLiteral("line %1 is no JSON object (%2): %3")
                           .arg(i + 1).arg(error.errorString(), QString::fromUtf8(lines[i]));
            // Events parsed before the bad line are dropped. problem is written only on this path,
            // so callers should start with it empty.
            return {};
        }
        events << doc.object();
    }
    return events;
}

// The fields of each event, their types and values, and their order:
// box-start, attached, then per command command-start, progress, command-end,
// and box-end last. Empty when they hold; otherwise the first that does not.
QString checkEvents(const QList<QJsonObject> &events, const QString &slot, int exitStatus)
{
    // UTC only: exactly three fraction digits and a trailing Z.
    static const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$");
    // Six upper-case hex pairs joined by hyphens; lower case or colons fail.
    static const QRegularExpression mac("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$");
    QString command;   // the command under way
    bool attached = false;
    QDateTime lastProgress;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QJsonObject &e = events[i];
        const QString name = e.value("event").toString();
        // Each failure message starts with the 1-based event number and the event as compact JSON.
        const QString at = QStringLiteral("event %1 (%2): ").arg(i + 1).arg(QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact)));
        if (!kFields.contains(name))
            return at + "unknown event";
        if (!time.match(e.value("time").toString()).hasMatch())
            return at + "time is not UTC with milliseconds";
        if (e.value("slot").toString() != slot)
            return at + "slot is not " + slot;
        const QMap<QString, Type> fields = kFields.value(name);
        QStringList keys = fields.keys();
        keys << "time" << "event" << "slot";
        // QJsonObject::keys is sorted, so the expected list is sorted too. Exact equality rejects
        // both missing and extra fields.
        keys.sort();
        if (e.keys() != keys)
            return at + "fields are not " + keys.join(',');
        for (auto f = fields.begin(); f != fields.end(); ++f)
            if (!hasType(e.value(f.key()), f.value()))
                return at + f.key() + " has the wrong type";
        // Checked in both directions, so a box-start anywhere but first, or a box-end anywhere but
        // last, fails. A one-event list always fails, because it cannot be both.
        if ((i == 0) != (name == "box-start") || (i == events.size() - 1) != (name == "box-end"))
            return at + "not box-start first and box-end last, once each";
        if (name == "attached") {
            // attached must be event 2 and appear only once. A null mac is allowed.
            if (attached || i != 1 || !kModels.contains(e.value("model").toString())
                || !(e.value("mac").isNull() || mac.match(e.value("mac").toString()).hasMatch()))
                return at + "not right after box-start, or not a model and hardware address";
            attached = true;
        }
        if (name == "command-start") {
            // Commands cannot nest: a second command-start before the first one's command-end
            // fails.
            if (!attached || !command.isEmpty())
                return at + "a command before the attach or inside another";
            command = e.value("command").toString();
        }
        if (name == "progress") {
            const int percent = e.value("percent").toInt();
            if (e.value("command").toString() != command || command.isEmpty() || !kSteps.contains(e.value("step").toString())
                || percent < 0 || percent > 100)
                return at + "progress outside its command, or an unknown step or percent";
            const QDateTime t = QDateTime::fromString(e.value("time").toString(), Qt::ISODateWithMs);
            // lastProgress is kept across commands, so the spacing holds there too. Percent 100 is
            // exempt: progress at 00.000 followed by 50% at 00.800 fails, but 100% at 00.800
            // passes.
            if (percent != 100 && lastProgress.isValid() && lastProgress.msecsTo(t) < kProgressSpacingMs)
                return at + "less than a second after the progress before";
            lastProgress = t;
        }
        if (name == "command-end" || name == "box-end") {
            const bool ok = e.value("ok").toBool();
            const int exit = e.value("exit").toInt();
            const QString reason = e.value("reason").toString();
            // ok, exit 0 and an empty reason must all agree. For example, exit 3 needs ok false
            // and a non-empty reason.
            if (ok != (exit == 0) || ok != reason.isEmpty() || (exit == kStopped && reason != "stopped"))
                return at + "ok, exit and reason disagree";
        }
        if (name == "command-end") {
            if (e.value("command").toString() != command)
                return at + "ends another command than the one under way";
            command.clear();
        }
        // box-end's exit must equal the process exit status, and no command may still be open.
        if (name == "box-end" && (e.value("exit").toInt() != exitStatus || !command.isEmpty()))
            return at + QStringLiteral("exit is not the process's %1, or a command has no end").arg(exitStatus);
    }
    return events.isEmpty() ? QStringLiteral("no events") : QString();
}

// The run in short: "start attached flash{ upload check }1 end1", with the
// steps that completed (percent 100) and the exit values.
[[maybe_unused]] QString digest(const QList<QJsonObject> &events)
{
    QStringList words;
    for (const QJsonObject &e : events) {
        const QString name = e.value("event").toString();
        if (name == "box-start")
            words << "start";
        else if (name == "attached")
            words << "attached";
        else if (name == "command-start")
            words << e.value("command").toString() + "{";
        else if (name == "progress" && e.value("percent").toInt() == 100)
            words << e.value("step").toString();
        else if (name == "command-end")
            words << QStringLiteral("}%1").arg(e.value("exit").toInt());
        else if (name == "box-end")
            words << QStringLiteral("end%1").arg(e.value("exit").toInt());
    }
    return words.join(' ');
}

} // namespace
