#include "cli/file_uses.h"

#include "cli/cli_options.h"
#include "front/exit_codes.h"
#include "platform/file_identity_native.h"
#include "platform/serial_native.h"
#include "texts/lang_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// Where a name leads on disk: the identity of an existing file, or for one
// that does not exist yet (a new backup or log) the absolute path it will be
// created at, its folder's links resolved.
struct Place {
    std::optional<file_identity_native::Identity> identity;
    QString newPath;
    bool operator==(const Place &) const = default;
};

Place placeOf(const QString &path)
{
    if (auto id = file_identity_native::of(path.toUtf8().toStdString()))
        return Place{id, QString()};
    QFileInfo fi(path);
    // A symbolic link to a file not there yet is written at its target.
    if (fi.isSymLink())
        fi = QFileInfo(fi.symLinkTarget());
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return Place{std::nullopt, QDir::cleanPath((folder.isEmpty() ? fi.absolutePath() : folder)
                                               + QLatin1Char('/') + fi.fileName())};
}

} // namespace

QList<FileUse> eventsFileUse(const QString &eventsFile)
{
    if (eventsFile.isEmpty() || eventsFile == QLatin1String("-"))
        return {};
    return {{eventsFile, QStringLiteral("--events"), true, FileUse::Role::Events}};
}

QList<FileUse> fileUsesOf(const CliOptions &options)
{
    QList<FileUse> uses;
    // The port as the serial port will open it (a name in /dev, a path, a link).
    if (!options.port.isEmpty())
        uses.append({QFile::decodeName(QByteArray::fromStdString(serial_native::devicePath(QFile::encodeName(options.port).toStdString()))),
                     QStringLiteral("--port"), true, FileUse::Role::Port});
    if (!options.logFile.isEmpty())
        uses.append({options.logFile, QStringLiteral("--log"), true, FileUse::Role::Log});
    uses.append(eventsFileUse(options.eventsFile));
    for (const CliCommand &c : options.commands)
        if (!c.arg.isEmpty())
            uses.append({c.arg, QStringLiteral("%1 %2").arg(c.word, c.arg), c.kind == CommandKind::Backup,
                         FileUse::Role::Command});
    return uses;
}

Refusal checkFileUses(const QList<FileUse> &uses)
{
    QList<Place> places;
    for (const FileUse &u : uses)
        places.append(placeOf(u.path));
    for (qsizetype i = 0; i < uses.size(); ++i)
        for (qsizetype j = i + 1; j < uses.size(); ++j) {
            if (!(uses[i].writes || uses[j].writes) || !(places[i] == places[j]))
                continue;
            // Only a bench names several ports: two of its lines on one box's line.
            if (uses[i].role == FileUse::Role::Port && uses[j].role == FileUse::Role::Port)
                return Refusal{EXIT_BAD_ARGUMENTS,
                               QStringLiteral("morvaup-cli: ")
                                   + LangText(226, QStringLiteral("%1 and %2 are the same serial port (%3): each box "
                                                                  "needs a port of its own; give each line its own port"))
                                         .arg(uses[i].what, uses[j].what, uses[i].path)};
            return Refusal{EXIT_BAD_ARGUMENTS,
                           QStringLiteral("morvaup-cli: ")
                               + LangText(227, QStringLiteral("%1 and %2 are the same file: the run would write it while "
                                                              "it uses it otherwise; give each its own file"))
                                     .arg(uses[i].what, uses[j].what)};
        }
    return {};
}
