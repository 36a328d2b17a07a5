/*
 * Turns the positional words into a list of commands through the kCommands table and maps each
 * command to its box job through kCommandJobs. It also holds every check a run passes before
 * anything is sent. checkBeforePort checks the image and backup files on disk first, then the
 * --yes confirmations. checkAfterAttach then checks the attached model's offer, its image filter
 * and its OS-area size, and readImage refuses in the same way when a job reads an image whole.
 * Every refusal line is built by refuse with one shared prefix, which refusalAt swaps for the
 * prefix plus a bench line's location.
 */
#include "cli/commands.h"

#include "boot/box_info.h"
#include "cli/cli_options.h"
#include "front/exit_codes.h"
#include "jobs/backup_file.h"
#include "jobs/image_file.h"
#include "front/job_dispatch.h"
#include "jobs/erase_job.h"
#include "jobs/second_stage_job.h"
#include "texts/lang_text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

// One row of the command table; arg non-null means the command consumes the next word as its
// argument.
struct CommandWord {
    const char *word;
    CommandKind kind;
    const char *arg;    // name of its argument in messages, or nullptr
    const char *help;
};

// The commands that run a job on the box, and their jobs.
const struct {
    // Ping and Inspect have no row here, so jobKindOf gives them no job.
    CommandKind command;
    JobKind job;
} kCommandJobs[] = {
    {CommandKind::Flash, JobKind::Flash},
    {CommandKind::Erase, JobKind::Erase},
    {CommandKind::Restore2ndStage, JobKind::Restore2ndStage},
    {CommandKind::Backup, JobKind::Backup},
    {CommandKind::Verify, JobKind::Verify},
};

// The order of these rows is the order of the names in error texts and of the lines in --help.
const CommandWord kCommands[] = {
    {"ping", CommandKind::Ping, nullptr, "attach and report the Ping (every run does this)"},
    {"flash", CommandKind::Flash, "IMAGE", "write IMAGE into the flash, checked by CRC-32"},
    {"erase", CommandKind::Erase, nullptr, "erase the whole OS area (needs --yes; not on KX4020)"},
    {"restore-2nd-stage", CommandKind::Restore2ndStage, nullptr,
     "write the built-in 2nd-stage loader (needs --yes; KX4020)"},
    {"backup", CommandKind::Backup, "FILE",
     "save the OS area in FILE after a checked read (not KX4020)"},
    {"verify", CommandKind::Verify, "IMAGE",
     "compare flash and IMAGE by CRC-32 (not on KX4020)"},
    {"inspect", CommandKind::Inspect, "IMAGE",
     "offline, alone, with --model: what a flash would do"},
};

// Gives, for example, "ping, flash IMAGE, erase, ..." in table order, with each argument name
// after its word.
QString commandNames()
{
    QStringList names;
    for (const CommandWord &c : kCommands)
        names << (c.arg ? QStringLiteral("%1 %2").arg(QLatin1String(c.word), QLatin1String(c.arg))
                        : QString::fromLatin1(c.word));
    return names.join(QLatin1String(", "));
}

// refusalAt strips this exact text before adding a location, so the prefix is never doubled.
const QString kPrefix = QStringLiteral("morvaup-cli: ");   // every refusal's line starts so

// An image that cannot be read, before the port opens or when it is read for its job.
QString imageUnreadableText(const QString &path, const QString &why)
{
    return LangText(245, QStringLiteral("image %1 cannot be read: %2")).arg(path, why);
}

// An image must be a readable regular file with something in it.
Refusal checkImageFile(const QString &path)
{
    const QFileInfo fi(path);
    // exists() follows links, so a dangling or circular link shows as not existing yet still being
    // a link.
    if (!fi.exists() && fi.isSymLink()) {
        // A link that leads nowhere: follow it to the link that closes the
        // circle, or to the name that is missing.
        QStringList chain{fi.absoluteFilePath()};
        QFileInfo hop = fi;
        // Follows each link until the target is no link or is already in the chain. For a -> b ->
        // a, the chain is [a, b] and hop stays b, which is still a link.
        while (hop.isSymLink() && !chain.contains(hop.symLinkTarget())) {
            chain << hop.symLinkTarget();
            hop = QFileInfo(chain.last());
        }
        // A hop that is still a link here means the loop stopped on a repeat, so the links form a
        // circle; otherwise chain.last() is the missing name.
        if (hop.isSymLink())
            return refuse(EXIT_FILE_ERROR, LangText(241, QStringLiteral("image %1 is a symbolic link that leads in a circle "
                                                                        "(%2 -> %3), so it names no file; point the link at "
                                                                        "the image file, or give the image's own path"))
                                               .arg(path, chain.join(QLatin1String(" -> ")), hop.symLinkTarget()));
        return refuse(EXIT_FILE_ERROR, LangText(242, QStringLiteral("image %1 is a symbolic link to %2, which does not "
                                                                    "exist; point the link at the image file, or give the "
                                                                    "image's own path"))
                                           .arg(path, chain.last()));
    }
    if (!fi.exists())
        return refuse(EXIT_FILE_ERROR,
                      LangText(243, QStringLiteral("image %1 does not exist; give the path of an image file")).arg(path));
    if (!fi.isFile())
        return refuse(EXIT_FILE_ERROR,
                      LangText(244, QStringLiteral("image %1 is not a regular file; give the path of an image file")).arg(path));
    // Opening proves the file is readable; an empty file is refused because it holds nothing to
    // send.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(EXIT_FILE_ERROR, imageUnreadableText(path, file.errorString()));
    if (file.size() == 0)
        return refuse(EXIT_FILE_ERROR, LangText(246, QStringLiteral("image %1 is empty (%2); choose the image file itself"))
                                           .arg(path, LangText(85, QStringLiteral("file is empty!"))));
    // A default Refusal has exit code 0, which refused() treats as passing.
    return {};
}

QString tooBig(const QString &path, qint64 size, const QString &modelName, qint64 maxSize)
{
    // The limit is printed in hex, for example a maxSize of 1048576 shows as 0x100000, while the
    // file's size stays decimal.
    return LangText(247, QStringLiteral("%1: %2 (%3 bytes; the %4 takes at most %5)"))
        .arg(path, LangText(58, QStringLiteral("file to big!")))
        .arg(size)
        .arg(modelName, QString::asprintf("0x%llX", static_cast<unsigned long long>(maxSize)));
}

// A backup target is checked as the job checks it, before the port is opened.
Refusal checkBackupFile(const QString &path)
{
    QString folder;
    // Uses the job's own target check, so a target the job would reject is refused before the port
    // opens; folder is filled for the reason text.
    const BackupTarget problem = checkBackupTarget(path, &folder);
    if (problem == BackupTarget::Usable)
        return {};
    return refuse(EXIT_FILE_ERROR,
                  LangText(248, QStringLiteral("backup target %1: %2")).arg(path, backupTargetReason(problem, folder)));
}

// The question the job asks first, which the command line answers by --yes.
QString confirmationQuestion(CommandKind kind)
{
    // Only erase and restore-2nd-stage ask; an empty question means the command needs no --yes.
    if (kind == CommandKind::Erase)
        return eraseQuestionText();
    if (kind == CommandKind::Restore2ndStage)
        return secondStageQuestionText();
    return QString();
}

// Whether the model offers the command: the jobs' own rule.
bool offered(CommandKind kind, const BoxInfo &info)
{
    // A command without a job (ping, inspect) counts as offered on every model.
    const std::optional<JobKind> job = jobKindOf(kind);
    return !job || jobOffered(*job, info);
}

} // namespace

bool takesImage(CommandKind kind)
{
    return kind == CommandKind::Flash || kind == CommandKind::Verify || kind == CommandKind::Inspect;
}

std::optional<JobKind> jobKindOf(CommandKind kind)
{
    for (const auto &pair : kCommandJobs)
        if (pair.command == kind)
            return pair.job;
    return std::nullopt;
}

bool parseCommandList(const QStringList &words, QList<CliCommand> *out, QString *error)
{
    // On failure, out keeps the commands parsed up to the bad word.
    out->clear();
    if (words.isEmpty()) {
        *error = LangText(249, QStringLiteral("No command given; the commands are: %1.")).arg(commandNames());
        return false;
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String(kBenchWord)) {
            *error = LangText(250, QStringLiteral("bench BENCHFILE stands alone: give morvaup-cli [options] bench "
                                                  "BENCHFILE, and each box's commands in its line of the bench file."));
            return false;
        }
        const CommandWord *found = nullptr;
        // No break: the last matching row would win, but the words in the table are distinct.
        for (const CommandWord &c : kCommands)
            if (words[i] == QLatin1String(c.word))
                found = &c;
        if (!found) {
            *error = LangText(251, QStringLiteral("Unknown command \"%1\"; the commands are: %2."))
                         .arg(words[i], commandNames());
            return false;
        }
        CliCommand command{found->kind, words[i], QString()};
        if (found->arg) {
            // A missing or empty argument refuses. A lone "flash" at the end gives "flash needs
            // IMAGE: flash IMAGE."
            if (i + 1 == words.size() || words[i + 1].isEmpty()) {
                *error = LangText(252, QStringLiteral("%1 needs %2: %1 %2.")).arg(words[i], QLatin1String(found->arg));
                return false;
            }
            // Consumes the next word whatever it is, so in "flash ping" the word "ping" becomes
            // the image path.
            command.arg = words[++i];
        }
        out->append(command);
    }
    // Runs after the whole list is parsed, so inspect with any other command is refused wherever
    // it stands.
    for (const CliCommand &c : *out)
        if (c.kind == CommandKind::Inspect && out->size() > 1) {
            *error = LangText(253, QStringLiteral("inspect works alone and offline: give no other command with it."));
            return false;
        }
    return true;
}

QString commandListHelp()
{
    QString text;
    const auto line = [&text](const QString &name, const char *help) {
        // A field width of -20 left-aligns the name and pads it to 20 characters, so the help
        // texts line up.
        text += QStringLiteral("  %1%2\n").arg(name, -20).arg(QLatin1String(help));
    };
    for (const CommandWord &c : kCommands)
        line(c.arg ? QStringLiteral("%1 %2").arg(QLatin1String(c.word), QLatin1String(c.arg)) : QString::fromLatin1(c.word),
             c.help);
    // bench is not in kCommands because the command list never holds it, so its help line is added
    // by hand.
    line(QStringLiteral("%1 BENCHFILE").arg(QLatin1String(kBenchWord)), "alone: many boxes, one per line of BENCHFILE (see Bench)");
    return text;
}

Refusal checkBeforePort(const QList<CliCommand> &commands, const CliOptions &options, QString *question)
{
    // The files come first, so a rerun with --yes does not then fail on a file.
    if (const Refusal files = checkFilesBeforePort(commands); files.refused())
        return files;
    // Only once every file is known good: a question answered by a second try
    // with --yes should not fail on a file afterwards.
    return checkConfirmations(commands, options, question);
}

Refusal checkFilesBeforePort(const QList<CliCommand> &commands)
{
    for (const CliCommand &c : commands) {
        // Backup targets and images are checked; every other command passes with an empty Refusal.
        const Refusal r = takesImage(c.kind)              ? checkImageFile(c.arg)
                          : c.kind == CommandKind::Backup ? checkBackupFile(c.arg)
                                                          : Refusal{};
        if (r.refused())
            return r;
    }
    return {};
}

Refusal checkConfirmations(const QList<CliCommand> &commands, const CliOptions &options, QString *question)
{
    for (const CliCommand &c : commands) {
        const QString asked = confirmationQuestion(c.kind);
        // Ask and No both refuse. Only the first unconfirmed command's question is returned.
        if (!asked.isEmpty() && options.answer != CliOptions::Answer::Yes) {
            *question = asked;
            return refuse(EXIT_BAD_ARGUMENTS, LangText(254, QStringLiteral("%1 not confirmed: give --yes to go ahead"))
                                                  .arg(c.word));
        }
    }
    return {};
}

Refusal refuse(int exitCode, const QString &reason)
{
    return Refusal{exitCode, kPrefix + reason};
}

Refusal refusalAt(const Refusal &refusal, const QString &where)
{
    QString reason = refusal.message;
    if (reason.startsWith(kPrefix))
        reason.remove(0, kPrefix.size());
    return Refusal{refusal.exitCode, kPrefix + where + QStringLiteral(": ") + reason};
}

Refusal checkAfterAttach(const QList<CliCommand> &commands, const QString &modelName, const BoxInfo &info,
                         const QString &openFilter, bool force)
{
    for (const CliCommand &c : commands) {
        // Each command is checked in turn: first the offer, then the filter, then the size. The
        // first command that fails ends the check.
        if (!offered(c.kind, info))
            return refuse(EXIT_BAD_ARGUMENTS, LangText(255, QStringLiteral("%1 is not offered on %2")).arg(c.word, modelName));
        if (!takesImage(c.kind))
            continue;
        // --force skips only the filter; the size limit below still holds.
        if (!force && !matchesFilter(c.arg, openFilter))
            return refuse(EXIT_BAD_ARGUMENTS,
                          LangText(256, QStringLiteral("%1 is not an image for the %2 (its images: %3); give --force to "
                                                       "send it anyway"))
                              .arg(c.arg, modelName, filterPatterns(openFilter).join(QLatin1Char(' '))));
        const qint64 size = QFileInfo(c.arg).size();
        // A file exactly KX_FLASHOSSIZE bytes long passes; only a larger one is refused.
        if (size > info.KX_FLASHOSSIZE)
            return refuse(EXIT_NO_ANSWER, tooBig(c.arg, size, modelName, info.KX_FLASHOSSIZE));
    }
    return {};
}

Refusal readImage(const QString &path, const QString &modelName, qint64 maxSize, QByteArray *bytes)
{
    QString reason;
    // Unreadable falls out of the switch into the shared unreadable text below, with the reason
    // readImageFile gave.
    switch (readImageFile(path, maxSize, bytes, &reason)) {
    case ImageFileStatus::Ok:
        return {};
    case ImageFileStatus::TooBig:
        // The size in the message is read again from disk, since bytes may not hold the whole
        // file.
        return refuse(EXIT_NO_ANSWER, tooBig(path, QFileInfo(path).size(), modelName, maxSize));
    case ImageFileStatus::Empty:
        return refuse(EXIT_FILE_ERROR, LangText(257, QStringLiteral("image %1 is empty; choose the image file itself")).arg(path));
    case ImageFileStatus::Unreadable:
        break;
    }
    return refuse(EXIT_FILE_ERROR, imageUnreadableText(path, reason));
}

QStringList filterPatterns(const QString &filter)
{
    QStringList patterns;
    // Captures the text inside each pair of parentheses and splits it on spaces, so "Images (*.bin
    // *.img)" gives *.bin and *.img. A filter without parentheses gives no patterns.
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
    for (auto it = inParentheses.globalMatch(filter); it.hasNext();)
        patterns += it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return patterns;
}

bool matchesFilter(const QString &fileName, const QString &filter)
{
    // Only the file name is matched, case ignored, against whole-name wildcards: /tmp/OS.BIN
    // matches *.bin. With no patterns nothing matches, and only --force lets the image through.
    const QString name = QFileInfo(fileName).fileName();
    for (const QString &pattern : filterPatterns(filter)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}
