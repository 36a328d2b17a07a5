#pragma once
// The events of a whole bench (--events of `bench`): the bench's own frame
// around the boxes' events, and one box's share of them.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace {

// The bench's own events: bench-start first, bench-end last, no slot on
// either; every other event has a slot. Empty when they hold.
QString checkBenchFrame(const QList<QJsonObject> &events, int boxes, int exitStatus)
{
    if (events.size() < 2)
        return QStringLiteral("fewer than two events");
    const QJsonObject first = events.first(), last = events.last();
    if (first.value("event") != "bench-start" || first.keys() != QStringList{"boxes", "event", "time"}
        || first.value("boxes").toInt() != boxes)
        return "not bench-start first with boxes " + QString::number(boxes);
    if (last.value("event") != "bench-end" || last.keys() != QStringList{"event", "exit", "failed", "ok", "seconds", "time"}
        || last.value("exit").toInt() != exitStatus || last.value("ok").toInt() + last.value("failed").toInt() != boxes)
        return "not bench-end last with exit " + QString::number(exitStatus);
    for (qsizetype i = 1; i + 1 < events.size(); ++i)
        if (!events[i].contains("slot"))
            return QStringLiteral("event %1 has no slot").arg(i + 1);
    return QString();
}

QList<QJsonObject> eventsOf(const QList<QJsonObject> &events, const QString &slot)
{
    QList<QJsonObject> mine;
    for (const QJsonObject &e : events)
        if (e.value("slot").toString() == slot)
            mine << e;
    return mine;
}

} // namespace
