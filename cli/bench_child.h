#pragma once
// One box of a bench runs as a child process: a lone run of this program
// with the options of its line (see lineOptions), its events on standard
// output (--events -) and a hidden option that tells it what a lone run
// cannot know: its slot, the words of its commands as written in the bench
// file (its commands carry the paths taken from the bench file's folder), and
// the local UDP port of the supervisor's relay in network mode.

#include <QString>
#include <QStringList>

struct CliOptions;

struct BenchChild {
    QString slot;          // empty: a lone run, whose slot is its port
    QStringList words;     // for box-start's "commands"
    quint16 relayPort = 0; // 0: the child binds --pc-ip:19288 itself
    bool inBench() const { return !slot.isEmpty(); }
};

// The hidden option's name, and its value as one argument.
inline constexpr char kBenchChildOption[] = "bench-child";
QString encodeBenchChild(const BenchChild &child);
// False when `text` is not what encodeBenchChild() writes.
bool decodeBenchChild(const QString &text, BenchChild *out);

// The arguments of the child that runs `line` (the line's lone-run options).
QStringList benchChildArguments(const CliOptions &line, const BenchChild &child);
