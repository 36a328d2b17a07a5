#pragma once
// The command line of morvaup-cli.

#include "cli/bench_child.h"
#include "cli/commands.h"

#include <QString>
#include <QStringList>

struct CliOptions {
    QList<CliCommand> commands;   // in the order given; done in that order on one attach
    QString port;
    bool useNet = false;
    QString pcIp, boxIp;
    int waitBoxSeconds = 60;  // how long the box may take to be switched on
    int debugLevel = 0;
    QString language;         // "ENG", "GER", or empty for the system's
    enum class Answer { Ask, Yes, No } answer = Answer::Ask;
    bool force = false;       // send images whose name the model's filter does not match; go on past another box at --box-ip
    bool changedOnly = false; // flash: only the blocks that differ from the image
    bool blocks = false;      // verify: list the blocks that differ
    QString logFile;          // every printed line also goes here
    QString model;            // inspect: the model whose table applies
    QString eventsFile;       // --events: JSON Lines of what happens, "-" for stdout
    // bench BENCHFILE: the lines of the file run, one box each.
    QString benchFile;        // empty for a lone run
    QString logDir;           // each box's record appended to DIR/SLOT.log
    QStringList only;         // the slots to run, as given; empty: every line
    bool check = false;       // the checks only: nothing opened, nothing sent
    BenchChild child;         // a box's run under a bench's supervisor (hidden option)
    bool bench() const { return !benchFile.isEmpty(); }
    bool offline() const { return commands.size() == 1 && commands[0].kind == CommandKind::Inspect; }
};

// Parses `args` (program name first). On success returns true. Otherwise
// `message` holds the help text (and `helpAsked` is set) or the error.
bool parseCliOptions(const QStringList &args, CliOptions *out, QString *message, bool *helpAsked);
