#pragma once
// The service record of a run, as a technician keeps it: a file appended to,
// every line dated ("2026-12-13 05:12:03.123 +0100 ..."), each run opened by
// a header (a rule line, then version, command line, port, transport and
// addresses, the images with size and CRC-32), the model once the box names
// it, and closed by a footer (result, exit status, elapsed time). The labels
// are fixed English words, since scripts and technicians grep them. The
// command line and the window both write their records through this class.

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct RecordHeader {
    QString program;          // "morvaup-cli", "morvaup"
    QStringList arguments;    // the command line as given, the program first
    QString port;             // empty: no port (an offline run)
    bool network = false;
    QString pcIp, boxIp;      // network only
    QStringList imageLines;   // imageRecordLine() of each image the run reads
};

enum class RecordResult { Ok, Failed, Stopped };

struct RecordEnd {
    RecordResult result = RecordResult::Ok;
    QString reason;           // why it failed or stopped; empty for none
    int exitStatus = -1;      // the command line's exit status; -1: none to give
};

// The result an exit status stands for: 0 ok, 130 stopped, anything else failed.
RecordResult recordResultOf(int exitStatus);

// "2026-12-13 05:12:03.123 +0100": local time with its offset from UTC.
QString recordTimeStamp(const QDateTime &at);
// "image: NAME, SIZE bytes, CRC-32 0x........" (the CRC-32 as the box and the
// verify compute it).
QString imageRecordLine(const QString &name, const QByteArray &bytes);
// The same for the file at `path`, read in pieces; a file that cannot be read
// gets a line that says why.
QString imageRecordLineOfFile(const QString &path);
// `arguments` as one line a POSIX shell reads back into the same words.
QString quotedCommandLine(const QStringList &arguments);

class ServiceRecord {
public:
    // Opens `path` for appending (created when missing). False with the reason.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file != nullptr; }
    QString path() const { return m_file ? m_file->fileName() : QString(); }
    void close();

    // Appends `text` as printed: every line that begins here gets the date and
    // time; "\r\n" and a lone "\r" end a line as "\n" does. Written through at
    // once, so the record holds up to the last line even if the program is
    // killed. False only for the first write that fails; that and every later
    // write are lost, and failure() says why.
    bool write(const QString &text);
    // One line of its own (after a line left open, a line break first).
    bool writeLine(const QString &line);

    // The header: starts the clock of the footer's elapsed time.
    bool writeHeader(const RecordHeader &header);
    bool writeModel(const QString &model);
    bool writeImage(const QString &imageLine) { return writeLine(imageLine); }
    // A job's end within a longer run (the window's jobs): "job: WHAT", then
    // result, exit status and the job's own elapsed time since jobStarted().
    void jobStarted();
    bool writeJobEnd(const QString &job, const RecordEnd &end);
    // The footer: result, exit status (when there is one), elapsed time.
    bool writeFooter(const RecordEnd &end);

    // Why the record stopped taking lines; empty while it takes them.
    QString failure() const { return m_failure; }

private:
    bool writeEnd(const RecordEnd &end, qint64 elapsedMs);

    std::unique_ptr<QFile> m_file;
    QString m_failure;
    bool m_atLineStart = true;
    bool m_pendingCr = false;   // a "\r" ended the last piece
    QElapsedTimer m_sinceHeader;
    QElapsedTimer m_sinceJob;
};
