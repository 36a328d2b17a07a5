/*
 * Turns one box's run into events written through the shared EventLog, each with the box's slot
 * added. box-start starts the clock, and command-start and command-end frame each command. Between
 * them, the panel's step and bar values become progress events. A percent is written only when it
 * changes, and at most once a second, except 100, which always passes. A step that ends below 100
 * is held as unconfirmed and written as 100 later, when the next step begins or its command ends
 * well. box-end goes out once per object, and its reason comes from the job's text or from the
 * table of exit statuses.
 */
#include "cli/box_events.h"

#include "front/exit_codes.h"

#include <QJsonArray>
#include <QJsonValue>

#include <iterator>

namespace {

// At most one progress event a second per box: a reader follows a dozen
// boxes at once, and finer steps would only repeat the bar. A step's 100,
// written when it completes, is never held back.
constexpr qint64 kProgressSpacingMs = 1000;
// The percent of a whole step. progress() scales pos/max onto 0 to this value, and a step that
// already reported it needs no confirming in stepEnded().
constexpr int kWholeStep = 100;

struct KindWord {
    StepKind kind;
    const char *word;
};
// The word a progress event's step field gets for each kind. A kind not listed here, such as
// StepKind::None, gets an empty word from wordOf().
constexpr KindWord kStepWords[] = {
    {StepKind::Upload, "upload"}, {StepKind::Compare, "compare"}, {StepKind::Erase, "erase"},
    {StepKind::Copy, "copy"},     {StepKind::Check, "check"},     {StepKind::Download, "download"},
};

QString wordOf(StepKind kind)
{
    for (const KindWord &k : kStepWords)
        if (k.kind == kind)
            return QLatin1String(k.word);
    return QString();
}

struct ExitText {
    int exit;
    const char *text;
};
// As the exit statuses are described in --help.
constexpr ExitText kExitTexts[] = {
    {EXIT_NO_ANSWER, "the box did not answer, or the job failed on the box"},
    {EXIT_BAD_ARGUMENTS, "refused: not confirmed, not offered on this model, or not the right kind of image"},
    {EXIT_PORT_UNUSABLE, "the serial port or socket could not be used, or failed during the run"},
    {EXIT_NO_BOX, "no box was switched on within the wait"},
    {EXIT_BAD_NETWORK, "the network settings cannot be used"},
    {EXIT_FILE_ERROR, "a file could not be read or written"},
    {EXIT_STOPPED, "stopped"},
};

// An empty text becomes JSON null, so a serial-only box's box_ip, an unnamed mac or a command
// without an argument reads as absent rather than as an empty string.
QJsonValue textOrNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// Stripped from the front of a reason, so an error line printed for the terminal reads as the bare
// reason in an event.
const QLatin1String kProgramPrefix("morvaup-cli: ");

} // namespace

QString failureReason(int exit, const QString &reason)
{
    if (exit == EXIT_READY)
        return QString();
    // A stop always reads as the table's text, whatever the job gave, so every stopped box ends
    // with the same reason.
    if (exit == EXIT_STOPPED || reason.isEmpty())
        return exitMeaning(exit);
    // The line as printed names the program; the reason is the operator's text.
    return reason.startsWith(kProgramPrefix) ? reason.mid(kProgramPrefix.size()) : reason;
}

QString exitMeaning(int exit)
{
    for (const ExitText &e : kExitTexts)
        if (e.exit == exit)
            return QLatin1String(e.text);
    // A status missing from the table still gets a text: exit 8 gives "ended with exit status 8".
    return QStringLiteral("ended with exit status %1").arg(exit);
}

BoxEvents::BoxEvents(EventLog &log, const QString &slot) : m_log(log), m_slot(slot) {}

// Every event passes through here to get the slot. fields is taken by value, so the caller's
// object stays without it.
void BoxEvents::write(const QString &event, QJsonObject fields, const QDateTime &at)
{
    fields.insert(QStringLiteral("slot"), m_slot);
    m_log.write(event, fields, at);
}

void BoxEvents::boxStart(const QString &port, const QString &boxIp, const QStringList &commands)
{
    // Restarted on each box-start. boxEnd() without ms reports the time since then, or 0 when no
    // box-start came.
    m_sinceStart.start();
    write(QStringLiteral("box-start"), {{QStringLiteral("port"), port},
                                        {QStringLiteral("box_ip"), textOrNull(boxIp)},
                                        {QStringLiteral("commands"), QJsonArray::fromStringList(commands)}});
}

void BoxEvents::attached(const QString &model, const QString &mac)
{
    write(QStringLiteral("attached"), {{QStringLiteral("model"), model}, {QStringLiteral("mac"), textOrNull(mac)}});
}

void BoxEvents::commandStart(const QString &command, const QString &arg)
{
    // A new command begins with no step and nothing to confirm, so a step left over from the
    // command before can never be confirmed under this one's name.
    m_command = command;
    m_step = m_unconfirmed = StepKind::None;
    // Shows the arg as written when setArgsAsWritten() gave one at this command's index; past that
    // list's end, value() falls back to the arg as received.
    write(QStringLiteral("command-start"),
          {{QStringLiteral("command"), command}, {QStringLiteral("arg"), textOrNull(m_written.value(m_commandsStarted++, arg))}});
}

void BoxEvents::commandEnd(const QString &command, int exit, const QString &reason)
{
    // Only a success confirms a last step that ended below 100. On failure it is dropped, since
    // the job stopped in it.
    if (exit == EXIT_READY)
        completeStep();
    m_step = m_unconfirmed = StepKind::None;
    m_command.clear();
    write(QStringLiteral("command-end"), {{QStringLiteral("command"), command},
                                          {QStringLiteral("ok"), exit == EXIT_READY},
                                          {QStringLiteral("exit"), exit},
                                          {QStringLiteral("reason"), failureReason(exit, reason)}});
}

void BoxEvents::boxEnd(int exit, const QString &reason)
{
    // An invalid timer means box-start was never written here, and the time is then given as 0.
    boxEnd(exit, reason, m_sinceStart.isValid() ? m_sinceStart.elapsed() : 0);
}

void BoxEvents::boxEnd(int exit, const QString &reason, qint64 ms)
{
    // Only the first box-end of this object is written; any later call returns at once.
    if (m_ended)
        return;
    m_ended = true;
    write(QStringLiteral("box-end"), {{QStringLiteral("ok"), exit == EXIT_READY},
                                      {QStringLiteral("exit"), exit},
                                      {QStringLiteral("reason"), failureReason(exit, reason)},
                                      {QStringLiteral("seconds"), double(ms) / 1000.0}});
}

void BoxEvents::stepStarted(StepKind kind)
{
    completeStep();   // the job went on: the step before it completed
    m_step = kind;
    // -1 is no percent, so the new step's first position is always written, even 0.
    m_percent = -1;
}

void BoxEvents::stepEnded(StepKind kind)
{
    // A step that already wrote 100 has reported its whole, and a None kind has nothing to
    // confirm.
    if (kind != StepKind::None && m_percent != kWholeStep)
        m_unconfirmed = kind;
    m_step = StepKind::None;
}

void BoxEvents::completeStep()
{
    if (m_unconfirmed != StepKind::None)
        writeProgress(m_unconfirmed, kWholeStep, QDateTime::currentDateTimeUtc());
    m_unconfirmed = StepKind::None;
}

void BoxEvents::progress(int pos, int max)
{
    // Outside a job's steps (the loader upload before the attach, a job's
    // closing texts) the bar belongs to no step.
    if (m_step == StepKind::None || max <= 0 || m_command.isEmpty())
        return;
    // Worked out in 64 bits so pos*100 cannot overflow, then clamped: pos 3 of max 8 gives 37, and
    // pos 9 of max 8 gives 100.
    const int percent = int(qBound(qint64(0), qint64(pos) * kWholeStep / max, qint64(kWholeStep)));
    if (percent == m_percent)
        return;
    // Spaced by the times written, which a reader compares.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only 100 skips the one-second spacing. A percent held back is not stored, so the next call
    // after the second has passed writes whatever the bar has reached by then.
    if (percent != kWholeStep && m_lastProgressAt.isValid() && m_lastProgressAt.msecsTo(now) < kProgressSpacingMs)
        return;
    m_percent = percent;
    writeProgress(m_step, percent, now);
}

void BoxEvents::writeProgress(StepKind kind, int percent, const QDateTime &at)
{
    // Also set by the 100s that completeStep() writes, so the spacing counts from those too.
    m_lastProgressAt = at;
    write(QStringLiteral("progress"),
          {{QStringLiteral("command"), m_command}, {QStringLiteral("step"), wordOf(kind)}, {QStringLiteral("percent"), percent}},
          at);
}
