/*
 * Runs every check of a bench before any port opens, as stages that each return a Refusal: the
 * options against the whole file, the lines chosen by --only, ports, box addresses and files used
 * twice, the files each line reads or writes, and last the network. checkBench stops at the first
 * refused stage, so a later stage may rely on earlier ones, such as checkNetwork finding --pc-ip
 * given whenever a line is networked. Per-line checks are the lone run's own, applied to the
 * options lineOptions builds for that line. A refusal tied to a line gets that line's place in the
 * file through refusalAt.
 */
#include "cli/bench_checks.h"

#include "cli/box_address.h"
#include "cli/cli_texts.h"
#include "front/exit_codes.h"
#include "cli/file_uses.h"
#include "jobs/backup_file.h"
#include "link/session.h"
#include "platform/local_addresses.h"
#include "platform/udp_socket.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// True when at least one line passes `test`; an empty list gives false.
bool anyLine(const QList<BenchLine> &lines, bool (*test)(const BenchLine &))
{
    return std::any_of(lines.begin(), lines.end(), test);
}

// A line flashes when any of its commands is a Flash; this decides whether --changed-only counts
// for it.
bool flashes(const BenchLine &line)
{
    return std::any_of(line.commands.begin(), line.commands.end(),
                       [](const CliCommand &c) { return c.kind == CommandKind::Flash; });
}

bool networked(const BenchLine &line) { return line.networked(); }

// Options that count only with some line of the file, as a lone run refuses
// them without their command; checked over the whole file, so that a re-run
// of some slots with the same options passes.
Refusal checkOptionsAgainstFile(const CliOptions &options, const BenchFile &file)
{
    if (options.changedOnly && !anyLine(file.lines, flashes))
        return refuse(EXIT_BAD_ARGUMENTS, LangText(264, QStringLiteral("--changed-only only counts with flash IMAGE, and "
                                                                       "no line of %1 flashes; leave it out"))
                                              .arg(file.path));
    if (!options.pcIp.isEmpty() && !anyLine(file.lines, networked))
        return refuse(EXIT_BAD_ARGUMENTS, LangText(265, QStringLiteral("--pc-ip only counts for lines that name a box "
                                                                       "address, and no line of %1 does; leave it out"))
                                              .arg(file.path));
    return {};
}

Refusal selectLines(const CliOptions &options, const BenchFile &file, QList<BenchLine> *run)
{
    // run is cleared first, so a refusal never leaves lines in it from an earlier call.
    run->clear();
    if (file.lines.isEmpty())
        return refuse(EXIT_BAD_ARGUMENTS, LangText(266, QStringLiteral("%1 has no line to run (only blank lines and # "
                                                                       "comments); add a line SLOT PORT BOX-IP COMMAND "
                                                                       "[ARG] ... for each box"))
                                              .arg(file.path));
    if (options.only.isEmpty()) {
        *run = file.lines;
        return {};
    }
    // The slot names are gathered only to list them in the refusal for an unknown --only slot.
    QStringList slotNames;
    for (const BenchLine &line : file.lines)
        slotNames << line.slot;
    // Every slot --only names must be on some line; the first one that is not ends the check.
    for (const QString &slot : options.only)
        if (!file.lineOf(slot))
            return refuse(EXIT_BAD_ARGUMENTS, LangText(267, QStringLiteral("--only names slot %1, which no line of %2 has "
                                                                           "(its slots: %3); give slots of the file"))
                                                  .arg(slot, file.path, slotNames.join(QLatin1String(", "))));
    // In the file's order, each line once however often --only names it.
    for (const BenchLine &line : file.lines)
        if (std::any_of(options.only.begin(), options.only.end(),
                        [&](const QString &slot) { return file.lineOf(slot) == &line; }))
            run->append(line);
    return {};
}

// A port, box address or file used by two lines, or by a line and --events.
Refusal checkUses(const CliOptions &options, const BenchFile &file, const QList<BenchLine> &run)
{
    // For each line in run order, a missing --pc-ip is refused before that line's address is
    // compared with the earlier lines.
    for (const BenchLine &line : run) {
        if (line.networked() && options.pcIp.isEmpty())
            return refusalAt(refuse(EXIT_BAD_ARGUMENTS,
                                    LangText(268, QStringLiteral("box address %1 needs --pc-ip, this PC's address in the "
                                                                 "boxes' network; give --pc-ip A, or - in the line for "
                                                                 "the serial line only"))
                                        .arg(line.boxIp)),
                             file.where(line));
        for (const BenchLine &earlier : run) {
            if (&earlier == &line)
                break;
            if (line.networked() && earlier.boxIp == line.boxIp)   // a dotted quad has one spelling
                return refusalAt(refuse(EXIT_BAD_ARGUMENTS, LangText(269, QStringLiteral("box address %1 is also the "
                                                                                         "address of %2; each box needs "
                                                                                         "an address of its own"))
                                                                .arg(line.boxIp, file.where(earlier))),
                                 file.where(line));
        }
    }
    // Collects every port and file each run line's options would use, its description prefixed
    // with the line's place, plus --events and the bench file, and leaves it to checkFileUses to
    // find one used twice.
    QList<FileUse> uses;
    for (const BenchLine &line : run)
        for (FileUse use : fileUsesOf(lineOptions(options, line))) {
            // Port and log uses are described with the line's own port and path; other uses keep
            // the text fileUsesOf gave them.
            const QString what = use.role == FileUse::Role::Port ? LangText(270, QStringLiteral("port %1")).arg(line.port)
                                 : use.role == FileUse::Role::Log ? LangText(271, QStringLiteral("log %1")).arg(use.path)
                                                                  : use.what;
            use.what = file.where(line) + QLatin1Char(' ') + what;
            uses.append(use);
        }
    uses.append(eventsFileUse(options.eventsFile));
    // Read before anything runs, but a bench is run again: nothing may overwrite it.
    uses.append({file.path, LangText(272, QStringLiteral("the bench file")), false, FileUse::Role::BenchFile});
    return checkFileUses(uses);
}

// Why a file the bench writes in place (a box's log, the events) could not
// be opened for writing, checked without creating it; empty when it could.
QString unwritable(const QString &path)
{
    // checkBackupTarget judges the path as it would a backup target, and the folder it fills is
    // passed on to backupTargetReason for the refusal text.
    QString folder;
    const BackupTarget problem = checkBackupTarget(path, &folder);
    switch (problem) {
    case BackupTarget::Usable:
        return QString();
    case BackupTarget::NotRegular:
        return notRegularFileText();
    case BackupTarget::FolderNotWritable:
        // Written in place, not replaced: an existing file needs no new one beside it.
        if (const QFileInfo existing(path); existing.isFile() && existing.isWritable())
            return QString();
        break;
    // A folder in place of the file, a missing folder or an unwritable file is refused with the
    // same reason a backup would get.
    case BackupTarget::IsFolder:
    case BackupTarget::FolderMissing:
    case BackupTarget::NotWritable:
        break;
    }
    // Also reached by FolderNotWritable when there is no writable file already at the path.
    return backupTargetReason(problem, folder);
}

Refusal checkOutputs(const CliOptions &options, const BenchFile &file, const QList<BenchLine> &run)
{
    // Logs are written only with --log-dir, so without it no log path is checked at all, not even
    // for existence of the folder.
    if (!options.logDir.isEmpty()) {
        const QFileInfo dir(options.logDir);
        if (!dir.isDir())
            return refuse(EXIT_FILE_ERROR, (dir.exists() ? LangText(273, QStringLiteral("--log-dir %1 is not a folder; give "
                                                                                        "an existing folder"))
                                                         : LangText(274, QStringLiteral("--log-dir %1 does not exist; give an "
                                                                                        "existing folder, or create it first")))
                                               .arg(options.logDir));
        // Each line's log is checked at the path lineOptions gives it: slot A1 with --log-dir logs
        // checks logs/A1.log.
        for (const BenchLine &line : run) {
            const QString log = lineOptions(options, line).logFile;
            if (const QString why = unwritable(log); !why.isEmpty())
                return refusalAt(refuse(EXIT_FILE_ERROR,
                                        LangText(275, QStringLiteral("the box's log %1 cannot be written: %2")).arg(log, why)),
                                 file.where(line));
        }
    }
    if (!options.eventsFile.isEmpty() && options.eventsFile != QLatin1String("-"))
        if (const QString why = unwritable(options.eventsFile); !why.isEmpty())
            return refuse(EXIT_FILE_ERROR, eventsFileUnwritableText(options.eventsFile, why));
    return {};
}

Refusal checkFiles(const CliOptions &options, const BenchFile &file, const QList<BenchLine> &run, QString *question)
{
    // The files of every line's commands are checked first, so a bad image or backup target on any
    // line is refused before the outputs are looked at.
    for (const BenchLine &line : run)
        if (const Refusal r = checkFilesBeforePort(line.commands); r.refused())
            return refusalAt(r, file.where(line));
    // Outputs come after the commands' files and before any confirmation, so a question is only
    // asked when nothing is left to refuse for files.
    if (const Refusal r = checkOutputs(options, file, run); r.refused())
        return r;
    // Only once every file is known good, as in a lone run.
    for (const BenchLine &line : run)
        if (const Refusal r = checkConfirmations(line.commands, options, question); r.refused())
            return refusalAt(r, file.where(line));
    return {};
}

// Every box in network mode is driven through --pc-ip and its UDP port, which
// the bench binds for all of them: a port another program holds would fail
// every box after its attach.
Refusal checkNetwork(const CliOptions &options, const BenchFile &file, const QList<BenchLine> &run)
{
    // A bench of serial lines only needs no --pc-ip and binds nothing.
    if (!anyLine(run, networked))
        return {};
    QStringList local;
    // The local addresses are gathered once and used for --pc-ip and for every box address.
    ListLocalAddresses(local);
    if (const QString why = pcAddressRefusal(options.pcIp, local); !why.isEmpty())
        return Refusal{EXIT_BAD_NETWORK, why};
    for (const BenchLine &line : run)
        if (line.networked())
            if (const QString why = boxAddressRefusal(line.boxIp, options.pcIp, local); !why.isEmpty())
                return refusalAt(Refusal{EXIT_BAD_NETWORK, why}, file.where(line));
    // Trial bind of KX_PORT on --pc-ip: a failure refuses with the socket's error text, and on
    // success the socket is unbound again at once so the port is free when the boxes run.
    UdpSocket socket;
    socket.setLocalHost(options.pcIp);
    socket.setLocalPort(QString::number(KX_PORT));
    if (!socket.setBound(true))
        return pcPortRefusal(options.pcIp, socket.errorText());
    socket.setBound(false);
    return {};
}

} // namespace

Refusal pcPortRefusal(const QString &pcIp, const QString &why)
{
    return refuse(EXIT_BAD_NETWORK, LangText(276, QStringLiteral("--pc-ip %1: UDP port %2 cannot be bound (%3), and every "
                                                                 "box in network mode is driven through it; end the "
                                                                 "program that holds it (another morvaup-cli?) and run "
                                                                 "again"))
                                        .arg(pcIp).arg(KX_PORT).arg(why));
}

// The bench-only options (bench file, log folder, --only, check, --events) are cleared, so a
// line's options look like those of a lone run of that one box.
CliOptions lineOptions(const CliOptions &bench, const BenchLine &line)
{
    CliOptions o = bench;   // the shared ones: answers, language, waits, --force
    o.benchFile.clear();
    o.logDir.clear();
    o.only.clear();
    o.check = false;
    o.eventsFile.clear();
    o.commands = line.commands;
    o.port = line.port;
    o.useNet = line.networked();
    o.boxIp = line.boxIp;
    // --pc-ip is kept only for a networked line, so a serial line's options carry no address.
    o.pcIp = line.networked() ? bench.pcIp : QString();
    // --changed-only passes only to lines that flash, as a lone run of any other line would refuse
    // it.
    o.changedOnly = bench.changedOnly && flashes(line);
    // Without --log-dir a line gets no log; with it, the log is SLOT.log in that folder.
    o.logFile = bench.logDir.isEmpty() ? QString() : QDir(bench.logDir).filePath(line.slot + QStringLiteral(".log"));
    return o;
}

// Each stage runs only when the one before passed; selectLines fills run, and every later stage
// checks just those lines.
Refusal checkBench(const CliOptions &options, const BenchFile &file, QList<BenchLine> *run, QString *question)
{
    if (const Refusal r = checkOptionsAgainstFile(options, file); r.refused())
        return r;
    if (const Refusal r = selectLines(options, file, run); r.refused())
        return r;
    if (const Refusal r = checkUses(options, file, *run); r.refused())
        return r;
    if (const Refusal r = checkFiles(options, file, *run, question); r.refused())
        return r;
    return checkNetwork(options, file, *run);
}
