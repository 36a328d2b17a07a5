#pragma once
// A job against a scripted box on the far side of a pseudo-terminal: the
// session record is wired to a real serial port, and the box answers each
// request as a real loader would (uploads kept, CRC-32 of what it holds,
// erase and copy done in full), unless a fault row says otherwise.

#include "boot/loader.h"
#include "common/link_peer.h"
#include "common/recorder_panel.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "platform/serial_port.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// BoxInfo of a model, from the model table.
inline BoxInfo modelInfo(const QString &name)
{
    auto rec = std::make_unique<LoaderRecord>();
    GetLoader(rec.get(), name);
    return rec->info;
}
const BoxInfo kNorInfo = modelInfo(QStringLiteral("KX210"));
const BoxInfo kNandInfo = modelInfo(QStringLiteral("KX4020"));

// One request answered otherwise: the n-th (from 0) of this opcode gets
// `value`, or no answer at all when `silent`, or its right answer followed by
// the first bytes of a frame that never ends when `cutOff` (line noise after
// a long step, which the next step has to flush).
struct Fault {
    int opcode = -1;
    int nth = 0;
    int32_t value = 0;
    bool silent = false;
    bool cutOff = false;
};

class ScriptedBox {
public:
    Fault fault;
    // What a download reads from the box's flash, starting at kFlashBase.
    QByteArray flash;
    static constexpr uint32_t kFlashBase = 0x7F800000;

    std::string open() { return peer.openPty(); }
    void start()
    {
        peer.start([this](const Bytes &f, int) { return answer(f); });
    }
    std::vector<int> opcodes() const
    {
        std::vector<int> ops;
        for (const Bytes &f : peer.frames())
            ops.push_back(f[4]);
        return ops;
    }
    // The requests' first transmissions with their arguments in hexadecimal:
    // "5(800000,400)" (address, length), "9(7F800000,800000,BB8)" (flash, RAM,
    // length), "10(1,7FFC0000,1)" (mode, address, count).
    QStringList requests() const
    {
        QStringList out;
        int lastSeq = -1;
        for (const Bytes &f : peer.frames()) {
            if (f[4] == KX_OP_ACK || f[5] == lastSeq)
                continue;
            lastSeq = f[5];
            const auto hex = [&f](int at) { return QString::number(uint32_t(be32(f, at)), 16).toUpper(); };
            QStringList args;
            if (f[4] == KX_OP_FLASHLOCK)
                args << QString::number(f[6]) << hex(7) << hex(11);
            else
                args << hex(6) << hex(10);
            if (f[4] == KX_OP_FLASHCOPY)
                args << hex(14);
            out << QStringLiteral("%1(%2)").arg(f[4]).arg(args.join(','));
        }
        return out;
    }
    LinkPeer peer;

private:
    static int32_t be32(const Bytes &f, int at)
    {
        return int32_t(uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]);
    }
    Bytes answer(const Bytes &f)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        const int op = f[4];
        if (op == KX_OP_ACK)   // the PC's answer to a data block
            return {};
        if (f[5] == m_silentSeq)
            return {};
        if (f[5] == m_lastSeq)   // a retransmission: the same answer again
            return m_lastAnswer;
        int32_t value = 0;
        switch (op) {
        case KX_OP_UPLOAD: m_ram.append(reinterpret_cast<const char *>(f.data() + 14), be32(f, 10)); break;
        case KX_OP_CALCCRC32: {
            // The flash check of a flash job reads what was copied: the RAM.
            const QByteArray &memory = uint32_t(be32(f, 6)) == kFlashBase && !flash.isEmpty() ? flash : m_ram;
            value = int32_t(crc32Of(reinterpret_cast<const uint8_t *>(memory.constData()),
                                    size_t(qMin<int32_t>(be32(f, 10), int32_t(memory.size())))));
            break;
        }
        case KX_OP_DOWNLOAD: value = sendFlash(uint32_t(be32(f, 6)), be32(f, 10)); break;
        case KX_OP_FLASHLOCK: value = 1; break;
        case KX_OP_FLASHERASE: value = be32(f, 10); break;
        case KX_OP_FLASHCOPY: value = be32(f, 14); break;
        default: value = KX_NOP_ANSWER; break;
        }
        bool cutOff = false;
        if (op == fault.opcode && m_seen[op]++ == fault.nth) {
            if (fault.silent) {
                m_silentSeq = f[5];
                return {};
            }
            cutOff = fault.cutOff;
            if (!cutOff)
                value = fault.value;
        }
        m_lastSeq = f[5];
        m_lastAnswer = peerAck(f[5], value);
        if (!cutOff)
            return m_lastAnswer;
        // In the same write as the answer, so it lies in the PC's ring when the
        // answer has been taken: an upload frame's head that swallows the next answer.
        Bytes out = m_lastAnswer;
        out.insert(out.end(), {0x4B, 0x58, 0x00, 0x20, KX_OP_UPLOAD});
        return out;
    }
    // The data blocks of a download, all at once (the range must fit the
    // PC's serial ring); the answer is the byte count sent.
    int32_t sendFlash(uint32_t address, int32_t length)
    {
        const int32_t size = qMin<int32_t>(length, int32_t(flash.size()) - int32_t(address - kFlashBase));
        for (int32_t at = 0; at < size; at += 1024) {
            const int32_t n = qMin(1024, size - at);
            Bytes payload{uint8_t((address + at) >> 24), uint8_t((address + at) >> 16), uint8_t((address + at) >> 8),
                          uint8_t(address + at), 0, 0, uint8_t(n >> 8), uint8_t(n)};
            payload.insert(payload.end(), flash.constData() + (address - kFlashBase) + at,
                           flash.constData() + (address - kFlashBase) + at + n);
            peer.send(peerFrame(KX_OP_UPLOAD, ++m_boxSeq, payload));
        }
        return size;
    }
    std::mutex m_mutex;
    QByteArray m_ram;
    uint8_t m_boxSeq = 0;   // the box's own requests; the first after the attach carries 1
    std::map<int, int> m_seen;
    int m_lastSeq = -1;
    int m_silentSeq = -1;
    Bytes m_lastAnswer;
};

// The recorder, plus a hook on the progress bar (where a Disconnect comes in).
class JobPanel : public RecorderPanel {
public:
    std::function<void(int)> onProgress;
    void setProgressPos(int p) override
    {
        RecorderPanel::setProgressPos(p);
        if (onProgress)
            onProgress(p);
    }
};

// The session record of an attached box on that line.
struct JobRig {
    JobPanel panel;
    SerialPort serial;
    ScriptedBox box;
    std::unique_ptr<kx_context> ctx = std::make_unique<kx_context>();

    bool open()
    {
        const std::string path = box.open();
        serial.setPortName(QString::fromStdString(path));
        if (path.empty() || !serial.open())
            return false;
        box.start();
        kxtest_zero(ctx.get());
        kxtest_init(ctx.get());
        ctx->io.panel = &panel;
        ctx->io.serial = &serial;
        ctx->link_state = 1;
        ctx->seq_in = 1;   // as after an attach: the box's first request carries 1
        return true;
    }
    // What Disconnect does to the session: the waiting request ends, the port closes.
    void disconnect()
    {
        kxtest_init(ctx.get());
        ctx->link_state = -1;
        serial.close();
    }
};
