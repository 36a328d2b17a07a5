/*
 * Folds one box's JSON events, one at a time, into its BenchBoxState: the "event" field picks
 * which members change, and an event of any other name leaves the state as it was.
 */
#include "cli/bench_box_state.h"

void BenchBoxState::apply(const QJsonObject &e)
{
    const QString name = e.value(QStringLiteral("event")).toString();
    if (name == QLatin1String("box-start")) {
        started = true;
    } else if (name == QLatin1String("attached")) {
        model = e.value(QStringLiteral("model")).toString();
        mac = e.value(QStringLiteral("mac")).toString();
    } else if (name == QLatin1String("command-start")) {
        // Each new command starts with no step and a percent of -1, so no progress of the previous
        // command is shown for it.
        command = e.value(QStringLiteral("command")).toString();
        step.clear();
        percent = -1;
    } else if (name == QLatin1String("progress")) {
        step = e.value(QStringLiteral("step")).toString();
        percent = e.value(QStringLiteral("percent")).toInt();
    } else if (name == QLatin1String("command-end")) {
        command.clear();
        step.clear();
        percent = -1;
    } else if (name == QLatin1String("box-end")) {
        ended = true;
        ok = e.value(QStringLiteral("ok")).toBool();
        // A box-end without an exit field sets exit to 0, QJsonValue's default, not the -1 the
        // state starts with.
        exit = e.value(QStringLiteral("exit")).toInt();
        reason = e.value(QStringLiteral("reason")).toString();
        seconds = e.value(QStringLiteral("seconds")).toDouble();
    }
}
