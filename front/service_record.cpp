/*
 * Keeps the run's service record, an append-only file in which every line starts with a local time
 * stamp. writeHeader writes a rule, the version, the quoted command, the transport and the image
 * lines, and it starts the run clock. writeModel, writeJobEnd (timed from jobStarted) and
 * writeFooter add to the record; the last two close with a result, exit status and elapsed time.
 * After the first failed write, its text is kept and every later write is skipped.
 */
#include "front/service_record.h"

#include "front/exit_codes.h"
#include "link/crc32.h"
#include "platform/version.h"
#include "texts/shared_texts.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Runs appended to one file are told apart at a glance by this line.
const QString kRule = QString(60, QLatin1Char('='));
// The CRC-32 is computed in pieces this large (the routine counts 16 bits).
constexpr qint64 kCrcPiece = 32768;

// For example, 1234 ms gives "elapsed: 1.234 s".
QString elapsedText(qint64 ms)
{
    return QStringLiteral("elapsed: %1 s").arg(double(ms) / 1000.0, 0, 'f', 3);
}

QString resultText(const RecordEnd &end)
{
    static const struct {
        RecordResult result;
        const char *word;
    } kWords[] = {{RecordResult::Ok, "ok"}, {RecordResult::Failed, "failed"}, {RecordResult::Stopped, "stopped"}};
    QString word;
    // A result missing from the table leaves the word empty.
    for (const auto &w : kWords)
        if (w.result == end.result)
            word = QLatin1String(w.word);
    // One line: an error box's own line breaks become blanks.
    const QString reason = end.reason.simplified();
    return QStringLiteral("result: ") + word + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
}

QString crcLine(const QString &name, qint64 size, uint32_t crc)
{
    return QStringLiteral("image: %1, %2 bytes, CRC-32 %3").arg(name).arg(size).arg(QString::asprintf("0x%08X", crc));
}

} // namespace

// 0 is ok and 130 is stopped; any other status, including a negative one, is failed.
RecordResult recordResultOf(int exitStatus)
{
    if (exitStatus == EXIT_READY)
        return RecordResult::Ok;
    return exitStatus == EXIT_STOPPED ? RecordResult::Stopped : RecordResult::Failed;
}

QString recordTimeStamp(const QDateTime &at)
{
    // offsetFromUtc gives seconds: +5400 becomes 90 minutes and "+0130", and -18000 becomes -300
    // and "-0500".
    const int offset = at.offsetFromUtc() / 60;   // minutes east of UTC
    const int magnitude = qAbs(offset);
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "))
           + QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

QString imageRecordLine(const QString &name, const QByteArray &bytes)
{
    return crcLine(name, bytes.size(),
                   crc32Of(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

QString imageRecordLineOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("image: %1, cannot be read (%2)").arg(path, file.errorString());
    uint32_t crc = 0xFFFFFFFF;
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kCrcPiece);
        // An empty read before the end counts as a read error.
        if (piece.isEmpty())
            return QStringLiteral("image: %1, cannot be read (%2)").arg(path, file.errorString());
        // Each piece is at most 32768 bytes, so its size fits the uint16_t that Crc32Update takes.
        crc = Crc32Update(crc, reinterpret_cast<const uint8_t *>(piece.constData()), uint16_t(piece.size()));
        size += piece.size();
    }
    return crcLine(path, size, crc);
}

QString quotedCommandLine(const QStringList &arguments)
{
    // Words of these characters mean the same to a shell quoted or not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    QStringList words;
    // Other words are wrapped in single quotes with each ' written as '\'', so it's becomes
    // 'it'\''s'; an empty argument does not match and becomes ''.
    for (const QString &a : arguments)
        words << (plain.match(a).hasMatch() ? a
                                            : QLatin1Char('\'') + QString(a).replace(QLatin1String("'"), QLatin1String("'\\''"))
                                                  + QLatin1Char('\''));
    return words.join(QLatin1Char(' '));
}

bool ServiceRecord::open(const QString &path, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    // error must be non-null; on failure, any file already open stays in place.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return false;
    }
    m_file = std::move(file);
    m_failure.clear();
    m_atLineStart = true;
    m_pendingCr = false;
    return true;
}

void ServiceRecord::close() { m_file.reset(); }

bool ServiceRecord::write(const QString &text)
{
    // Returns true when there is nothing to write, so only the write that fails returns false and
    // the caller warns once.
    if (!m_file || text.isEmpty() || !m_failure.isEmpty())
        return true;
    QString dated;
    dated.reserve(text.size() + 32);
    // One stamp serves every line begun in this call.
    const QString stamp = recordTimeStamp(QDateTime::currentDateTime()) + QLatin1Char(' ');
    for (const QChar c : text) {
        // m_pendingCr lasts across calls, so a "\r\n" split between two writes still ends only one
        // line; a lone "\r" also ends a line.
        if (c == QLatin1Char('\n') && m_pendingCr) {   // the second half of a "\r\n"
            m_pendingCr = false;
            continue;
        }
        m_pendingCr = c == QLatin1Char('\r');
        if (m_atLineStart)
            dated += stamp;
        const bool ends = m_pendingCr || c == QLatin1Char('\n');
        dated += ends ? QChar(QLatin1Char('\n')) : c;
        m_atLineStart = ends;
    }
    const QByteArray bytes = dated.toUtf8();
    if (m_file->write(bytes) == bytes.size())
        return true;
    // A short write with no device error is named by the shared short-write text.
    m_failure = m_file->error() != QFileDevice::NoError ? m_file->errorString() : shortWriteText();
    return false;
}

bool ServiceRecord::writeLine(const QString &line)
{
    return write((m_atLineStart ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n'));
}

bool ServiceRecord::writeHeader(const RecordHeader &header)
{
    // The footer's elapsed time counts from here; without a header it is 0.
    m_sinceHeader.start();
    QStringList lines{kRule,
                      QStringLiteral("version: %1 %2").arg(header.program, QLatin1String(MORVAUP_FILE_VERSION)),
                      QStringLiteral("command: ") + quotedCommandLine(header.arguments)};
    // An empty port means an offline run with no transport.
    if (header.port.isEmpty()) {
        lines << QStringLiteral("transport: none (offline)");
    } else {
        lines << QStringLiteral("port: ") + header.port;
        lines << (header.network ? QStringLiteral("transport: network, PC %1, box %2").arg(header.pcIp, header.boxIp)
                                 : QStringLiteral("transport: serial"));
    }
    lines << header.imageLines;
    return writeLine(lines.join(QLatin1Char('\n')));
}

bool ServiceRecord::writeModel(const QString &model) { return writeLine(QStringLiteral("model: ") + model); }

void ServiceRecord::jobStarted() { m_sinceJob.start(); }

bool ServiceRecord::writeJobEnd(const QString &job, const RecordEnd &end)
{
    // The end lines follow only if the job line was written; elapsed is 0 when jobStarted was not
    // called.
    return writeLine(QStringLiteral("job: ") + job) && writeEnd(end, m_sinceJob.isValid() ? m_sinceJob.elapsed() : 0);
}

bool ServiceRecord::writeFooter(const RecordEnd &end)
{
    return writeEnd(end, m_sinceHeader.isValid() ? m_sinceHeader.elapsed() : 0);
}

bool ServiceRecord::writeEnd(const RecordEnd &end, qint64 elapsedMs)
{
    QStringList lines{resultText(end)};
    // A negative exit status leaves the exit line out.
    if (end.exitStatus >= 0)
        lines << QStringLiteral("exit status: %1").arg(end.exitStatus);
    lines << elapsedText(elapsedMs);
    return writeLine(lines.join(QLatin1Char('\n')));
}
