#pragma once
// morvaup-cli run as a program, as a script sees it: exit status, stdout and
// stderr; and image files made for a test.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <unistd.h>

struct CliRun {
    int code = -1;   // -1: did not end in time, or crashed
    QString out, err;
};

// Runs morvaup-cli with `args`, through `wrapper` (a command that ends by
// running the program it is given, such as setpriv) when one is given.
inline CliRun runCli(const QStringList &args, int timeoutMs = 60000, const QStringList &wrapper = {})
{
    QProcess p;
    if (wrapper.isEmpty())
        p.start(QStringLiteral(MORVAUP_CLI), args);
    else
        p.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(MORVAUP_CLI)} + args);
    CliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A run of morvaup-cli whose output is read while it goes on.
struct LiveRun {
    static constexpr int kLimitMs = 90000;   // a whole run here takes seconds; this only ends a hung one
    QProcess process;
    QByteArray out, err;

    void start(const QStringList &args)
    {
        process.start(QStringLiteral(MORVAUP_CLI), args);
        process.waitForStarted();
    }
    // Reads until `done` holds; false when the run ended or the limit passed first.
    bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            if (done())
                return true;
            if (process.state() != QProcess::Running || t.elapsed() > kLimitMs)
                return false;
            process.waitForReadyRead(50);
        }
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    // The exit status once it ended; -1 when it was killed or hung.
    int finish()
    {
        if (!process.waitForFinished(kLimitMs))
            process.kill();
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString all() const { return QString::fromUtf8(out + err); }
};

// The program runs as user "nobody", whom mode bits bind.
inline const QStringList kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// The program runs in a mount namespace of its own where `folder` is a tmpfs
// of 1 MiB: a disk that fills up.
inline QStringList onTinyDisk(const QString &folder)
{
    return {"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m morvaup-tiny \"$0\" && exec \"$@\"", folder};
}

// Why `wrapper` (kAsNobody, onTinyDisk) cannot run here; empty when it can.
inline QString wrapperUnavailable(const QStringList &wrapper)
{
    if (wrapper.isEmpty())
        return QString();
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run %1 (another user, a private mount)").arg(wrapper.first());
    if (QStandardPaths::findExecutable(wrapper.first()).isEmpty())
        return QStringLiteral("needs %1 (Debian package util-linux)").arg(wrapper.first());
    return QString();
}

// An image of `size` bytes: a counting pattern, with the jffs2 magic 0x19 0x85
// at `magicAt` when it is not negative.
inline QByteArray testImage(qint64 size, qint64 magicAt = -1)
{
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 4096);
    if (magicAt >= 0 && magicAt + 2 <= size) {
        bytes[magicAt] = char(0x19);
        bytes[magicAt + 1] = char(0x85);
    }
    return bytes;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The requests the box received, acknowledgements left out, in order; a run
// of one opcode reads "5*256".
inline QString requestsIn(const QString &tracePath)
{
    QFile trace(tracePath);
    if (!trace.open(QIODevice::ReadOnly))
        return QStringLiteral("(no trace)");
    static const QRegularExpression request(QStringLiteral(" in (?:serial|udp) op=(\\d+) "));
    QStringList ops;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        const QRegularExpressionMatch m = request.match(QString::fromLatin1(line));
        if (m.hasMatch() && m.captured(1) != QLatin1String("3"))
            ops << m.captured(1);
    }
    QStringList runs;
    for (qsizetype i = 0; i < ops.size();) {
        qsizetype n = 1;
        while (i + n < ops.size() && ops[i + n] == ops[i])
            ++n;
        runs << (n > 1 ? QStringLiteral("%1*%2").arg(ops[i]).arg(n) : ops[i]);
        i += n;
    }
    return runs.join(QLatin1Char(' '));
}

// A --log record's lines without their date and time ("2026-12-13
// 05:12:03.123 +0100 "); a line that has none is kept whole and counted in
// *undated.
inline QStringList recordLines(const QByteArray &record, int *undated = nullptr)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4} "));
    QStringList lines;
    int missing = 0;
    for (const QString &line : QString::fromUtf8(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        missing += m.hasMatch() ? 0 : 1;
        lines << (m.hasMatch() ? line.mid(m.capturedLength()) : line);
    }
    if (undated)
        *undated = missing;
    return lines;
}

// Whether a record line is the record's own (its header, model line and
// footer) rather than one the run printed.
inline bool recordOwnLine(const QString &line)
{
    static const QRegularExpression own(
        QStringLiteral("^(=+$|version: |command: |port: |transport: |image: |model: |result: |exit status: |elapsed: )"));
    return own.match(line).hasMatch();
}
