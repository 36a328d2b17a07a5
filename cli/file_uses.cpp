#include "cli/file_uses.h"

#include "cli/cli_options.h"
#include "front/exit_codes.h"
#include "platform/file_identity_native.h"
#include "platform/serial_native.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

struct FileUse {
    QString path;
    QString what;    // how the run uses it, for the refusal: "backup FILE", "--log"
    bool writes;
};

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

QList<FileUse> usesOf(const CliOptions &options)
{
    QList<FileUse> uses;
    // The port as the serial port will open it (a name in /dev, a path, a link).
    if (!options.port.isEmpty())
        uses.append({QFile::decodeName(QByteArray::fromStdString(serial_native::devicePath(QFile::encodeName(options.port).toStdString()))),
                     QStringLiteral("--port"), true});
    if (!options.logFile.isEmpty())
        uses.append({options.logFile, QStringLiteral("--log"), true});
    for (const CliCommand &c : options.commands)
        if (!c.arg.isEmpty())
            uses.append({c.arg, QStringLiteral("%1 %2").arg(c.word, c.arg), c.kind == CommandKind::Backup});
    return uses;
}

} // namespace

Refusal checkFileUses(const CliOptions &options)
{
    const QList<FileUse> uses = usesOf(options);
    QList<Place> places;
    for (const FileUse &u : uses)
        places.append(placeOf(u.path));
    for (qsizetype i = 0; i < uses.size(); ++i)
        for (qsizetype j = i + 1; j < uses.size(); ++j) {
            if (!(uses[i].writes || uses[j].writes) || !(places[i] == places[j]))
                continue;
            return Refusal{EXIT_BAD_ARGUMENTS,
                           QStringLiteral("morvaup-cli: %1 and %2 are the same file: the run would write it while it "
                                          "uses it otherwise; give each its own file")
                               .arg(uses[i].what, uses[j].what)};
        }
    return {};
}
