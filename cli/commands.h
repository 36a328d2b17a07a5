#pragma once
// The command list of morvaup-cli: `COMMAND [ARG] [COMMAND [ARG]] ...`, and the
// checks every command passes before the port is opened and right after the
// attach, so that a refusal ends the run before anything is sent.

#include "front/job_dispatch.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct BoxInfo;
struct CliOptions;

enum class CommandKind { Ping, Flash, Erase, Restore2ndStage, Backup, Verify, Inspect };

// The job a command runs on the box; none for ping (the attach's own Ping
// answers it) and inspect (offline).
std::optional<JobKind> jobKindOf(CommandKind kind);

// Whether the command's argument is an image it reads (flash, verify, inspect).
bool takesImage(CommandKind kind);

struct CliCommand {
    CommandKind kind;
    QString word;   // as typed: "flash", "backup", ...
    QString arg;    // IMAGE or FILE; empty for commands without one
};

// A reason to stop the run, with the exit status it ends with.
struct Refusal {
    int exitCode = 0;
    QString message;   // the line for stderr
    bool refused() const { return exitCode != 0; }
};

// `bench BENCHFILE` drives many boxes, one per line of the bench file; it
// stands alone, so the command list never holds it.
inline constexpr char kBenchWord[] = "bench";

// Splits the positional words into commands. False with `error` for an
// unknown word, a missing argument, `inspect` together with other commands,
// or `bench` anywhere.
bool parseCommandList(const QStringList &words, QList<CliCommand> *out, QString *error);

// The command words and what they do, for --help.
QString commandListHelp();

// Before the port is opened: images and backup targets on disk, and the
// confirmations (`erase`, `restore-2nd-stage` need --yes). A confirmation that
// is missing prints its question on stdout as part of the refusal.
Refusal checkBeforePort(const QList<CliCommand> &commands, const CliOptions &options, QString *question);
// The two halves of it, for a bench that checks every line's files before
// any line's confirmations.
Refusal checkFilesBeforePort(const QList<CliCommand> &commands);
Refusal checkConfirmations(const QList<CliCommand> &commands, const CliOptions &options, QString *question);

// A refusal whose line is "morvaup-cli: " and `reason`.
Refusal refuse(int exitCode, const QString &reason);
// `refusal` with `where` (a bench file's line) put before its reason.
Refusal refusalAt(const Refusal &refusal, const QString &where);

// Right after the attach, before any request: every command offered by the
// model, every image of the kind the model takes (unless `force`) and not too
// big. `modelName` names the model in the refusal; `openFilter` is the
// model's image filter in Qt's syntax.
Refusal checkAfterAttach(const QList<CliCommand> &commands, const QString &modelName, const BoxInfo &info,
                         const QString &openFilter, bool force);

// Reads IMAGE whole for a command that needs its bytes (verify, inspect),
// refusing it as the checks above do: too big for `modelName`'s OS area of
// `maxSize` bytes (exit 1), empty or unreadable (exit 6).
Refusal readImage(const QString &path, const QString &modelName, qint64 maxSize, QByteArray *bytes);

// The file-name patterns of a filter in Qt's syntax ("Images (*.bin *.img)").
QStringList filterPatterns(const QString &filter);
// True when `fileName` matches one of them, letter case ignored.
bool matchesFilter(const QString &fileName, const QString &filter);
