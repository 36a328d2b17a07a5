#pragma once
// A job's write phase as each of its requests saw it. The panel's pump calls
// record(): every wait of a request pumps right after the send, so the first
// pump with a new sequence number tells whether that request went out inside
// the write phase. The requests the box received (from the scripted box's
// frames or the simulator's trace) are matched to them by sequence number.
//
//   "5 5 7 [10 10 8 9] 7": the requests in order, brackets around those sent
//   inside the write phase.

#include "link/commands.h"
#include "link/session.h"

#include <QList>
#include <algorithm>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

struct SentRequest {
    int seq;
    int opcode;
};

class WritePhaseLog {
public:
    void record(const kx_context *ctx)
    {
        if (m_seen.isEmpty() || m_seen.last().first != ctx->seq_out)
            m_seen.append({ctx->seq_out, ctx->io.writePhase});
    }

    // As recorded; "?" for a request no pump saw.
    QString marked(const QList<SentRequest> &requests) const
    {
        QList<int> inside;
        qsizetype at = 0;
        for (const SentRequest &r : requests) {
            qsizetype i = at;
            while (i < m_seen.size() && m_seen[i].first != r.seq)
                ++i;
            if (i == m_seen.size()) {
                inside << -1;
                continue;
            }
            inside << int(m_seen[i].second);
            at = i + 1;
        }
        return markup(requests, inside);
    }

    // As it must be: from the first request that clears lock bits, erases or
    // copies to the last one.
    static QString aroundWrites(const QList<SentRequest> &requests)
    {
        qsizetype first = -1, last = -1;
        for (qsizetype i = 0; i < requests.size(); ++i)
            if (isWrite(requests[i].opcode)) {
                if (first < 0)
                    first = i;
                last = i;
            }
        QList<int> inside;
        for (qsizetype i = 0; i < requests.size(); ++i)
            inside << int(first >= 0 && i >= first && i <= last);
        return markup(requests, inside);
    }

    static bool anyWrite(const QList<SentRequest> &requests)
    {
        return std::any_of(requests.begin(), requests.end(), [](const SentRequest &r) { return isWrite(r.opcode); });
    }

    // The PC's requests among frames the scripted box received: acknowledgements
    // and repeats of a request left out.
    template <typename Frames>
    static QList<SentRequest> fromFrames(const Frames &frames)
    {
        QList<SentRequest> out;
        for (const auto &f : frames)
            add(&out, f[5], f[4]);
        return out;
    }

    // The same from the simulator's trace (" in serial op=9 seq=12 ...").
    static QList<SentRequest> fromTrace(const QString &trace)
    {
        static const QRegularExpression in(QStringLiteral(" in (?:serial|udp) op=(\\d+) seq=(\\d+) "));
        QList<SentRequest> out;
        for (auto it = in.globalMatch(trace); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            add(&out, m.captured(2).toInt(), m.captured(1).toInt());
        }
        return out;
    }

private:
    static bool isWrite(int opcode)
    {
        return opcode == KX_OP_FLASHERASE || opcode == KX_OP_FLASHCOPY || opcode == KX_OP_FLASHLOCK;
    }

    static void add(QList<SentRequest> *out, int seq, int opcode)
    {
        if (opcode == KX_OP_ACK || (!out->isEmpty() && out->last().seq == seq && out->last().opcode == opcode))
            return;
        out->append({seq, opcode});
    }

    static QString markup(const QList<SentRequest> &requests, const QList<int> &inside)
    {
        QString text;
        int was = 0;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const int now = inside[i];
            if (was == 1 && now != 1)
                text += QLatin1Char(']');
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            if (now == 1 && was != 1)
                text += QLatin1Char('[');
            text += now < 0 ? QStringLiteral("?") : QString::number(requests[i].opcode);
            was = now;
        }
        return was == 1 ? text + QLatin1Char(']') : text;
    }

    QList<QPair<int, bool>> m_seen;   // sequence number, write phase at its first pump
};
