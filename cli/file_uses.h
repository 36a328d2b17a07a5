#pragma once
// The files one run of morvaup-cli names, and the check that no file the run
// writes (a backup target, the --log file) is also read, written or opened
// as the serial port by another use of the same run: `backup X flash X` would
// flash the old firmware back and lose the new image. A bench pools the uses
// of all its lines and checks them together.

#include "cli/commands.h"

#include <QList>
#include <QString>

struct CliOptions;

struct FileUse {
    enum class Role { Port, Log, Command, Events, BenchFile };
    QString path;
    QString what;    // how the run uses it, for the refusal: "backup FILE", "--log"
    bool writes;
    Role role;
};

// Every file one run names: the port (as the device it opens), the --log
// and --events files, the commands' images and backup targets.
QList<FileUse> fileUsesOf(const CliOptions &options);
// The --events file as a use of its own: none for standard output ("-").
QList<FileUse> eventsFileUse(const QString &eventsFile);

// Exit 2 naming both uses when a written file is used twice. Names are
// compared as the files they stand for (symbolic and hard links, relative
// paths); a file that does not exist yet, by its absolute path.
Refusal checkFileUses(const QList<FileUse> &uses);
inline Refusal checkFileUses(const CliOptions &options) { return checkFileUses(fileUsesOf(options)); }
