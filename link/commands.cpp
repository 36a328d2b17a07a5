// The command builders: every request shares one frame layout, written by
// FrameWriter after the frame's size has been checked against the buffer.
#include "link/commands.h"

#include "link/kxtest_log.h"
#include "link/session.h"

#include <cstring>

namespace {
constexpr uint8_t kMagic0 = 0x4B;   // "K"
constexpr uint8_t kMagic1 = 0x58;   // "X"
constexpr int kPayload = 6;         // offset of the first payload byte
// Payload bytes per frame.
constexpr int kAttachPayload = 3 + 6 + 4 + 4;   // baud, hardware address, box and server address
constexpr int kAckPayload = 4;                  // the answer value
constexpr int kAddressLength = 8;               // download, calccrc32, flasherase: address, length
constexpr int kUploadHeader = 8;                // upload: address and count before the data bytes
constexpr int kFlashCopyPayload = 12;           // flash address, RAM address, length
constexpr int kFlashLockPayload = 9;            // mode, address, count

// True when a frame with `payload` bytes fits into the caller's `size` bytes
// and into the longest frame a box accepts. Otherwise says why in the log
// and, where the buffer holds a length field, sets it to 0 so that the
// request engine refuses to send what is in the buffer.
bool fits(kx_context *ctx, uint8_t *frame, int size, uint8_t opcode, int64_t payload)
{
    const int64_t need = KX_FRAME_MIN + payload;
    if (payload >= 0 && need <= size && need <= KX_FRAME_MAX)
        return true;
    kxtest_log(ctx->io.panel, 1,
               QString::asprintf("server: cannot build opcode %d: %lld bytes do not fit a buffer of %d (longest frame %d)",
                                 opcode, static_cast<long long>(need), size, KX_FRAME_MAX), true);
    if (size >= 4)
        frame[2] = frame[3] = 0;
    return false;
}

// Writes the frame as it goes: magic, opcode, sequence number, then payload
// fields in order; finish() adds the checksum and the length. Callers have
// checked the size with fits().
class FrameWriter {
public:
    FrameWriter(uint8_t *frame, uint8_t opcode, uint8_t seq) : m_f(frame)
    {
        m_f[0] = kMagic0;
        m_f[1] = kMagic1;
        m_f[4] = opcode;
        m_f[5] = seq;
    }
    void put8(uint8_t v) { m_f[m_pos++] = v; }
    void put24(int32_t v) { for (int n = 3; n >= 1; --n) put8(kxtest_byte(v, n)); }
    void put32(int32_t v) { for (int n = 4; n >= 1; --n) put8(kxtest_byte(v, n)); }
    void putBytes(const uint8_t *p, int count) { std::memcpy(m_f + m_pos, p, size_t(count)); m_pos += count; }
    int finish()
    {
        put8(0);
        m_f[2] = kxtest_byte(m_pos, 2);
        m_f[3] = kxtest_byte(m_pos, 1);
        m_f[m_pos - 1] = kxtest_checksum(m_f);
        return m_pos;
    }

private:
    uint8_t *m_f;
    int m_pos = kPayload;
};

// A request with the next sequence number: checks the size, then `fields`
// writes the payload.
template <typename Fields>
int nextRequest(kx_context *ctx, uint8_t *frame, int size, uint8_t opcode, int64_t payload, Fields fields)
{
    if (!fits(ctx, frame, size, opcode, payload))
        return 0;
    FrameWriter w(frame, opcode, ++ctx->seq_out);   // wraps 255 -> 0
    fields(w);
    return w.finish();
}

int addressLengthFrame(kx_context *ctx, uint8_t *frame, int size, uint8_t opcode, int32_t address, int32_t length)
{
    return nextRequest(ctx, frame, size, opcode, kAddressLength, [&](FrameWriter &w) {
        w.put32(address);
        w.put32(length);
    });
}
}

int kxtest_build_attach(kx_context *ctx, uint8_t *frame, int size)
{
    if (!fits(ctx, frame, size, KX_OP_ATTACH, kAttachPayload))
        return 0;
    // The attach restarts both sequence counts; only an ack numbered 0 answers it.
    ctx->seq_out = 0;
    ctx->seq_acked = 255;
    ctx->seq_in = 0;
    FrameWriter w(frame, KX_OP_ATTACH, 0);
    w.put24(ctx->baud);
    w.putBytes(ctx->hwaddr, 6);
    w.putBytes(ctx->box_ip, 4);
    w.putBytes(ctx->server_ip, 4);
    return w.finish();
}

int kxtest_build_ack(kx_context *ctx, uint8_t *frame, int size, uint8_t seq, int32_t value)
{
    if (!fits(ctx, frame, size, KX_OP_ACK, kAckPayload))
        return 0;
    FrameWriter w(frame, KX_OP_ACK, seq);
    w.put32(value);
    return w.finish();
}

int kxtest_build_nop(kx_context *ctx, uint8_t *frame, int size)
{
    return nextRequest(ctx, frame, size, KX_OP_NOP, 0, [](FrameWriter &) {});
}

int kxtest_build_upload(kx_context *ctx, uint8_t *frame, int size, int32_t address, const uint8_t *data,
                        int32_t count)
{
    // A negative count is no frame at all.
    return nextRequest(ctx, frame, size, KX_OP_UPLOAD, count < 0 ? -1 : int64_t(kUploadHeader) + count,
                       [&](FrameWriter &w) {
                           w.put32(address);
                           w.put32(count);
                           w.putBytes(data, count);
                       });
}

int kxtest_build_download(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length)
{
    return addressLengthFrame(ctx, frame, size, KX_OP_DOWNLOAD, address, length);
}

int kxtest_build_calccrc32(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length)
{
    return addressLengthFrame(ctx, frame, size, KX_OP_CALCCRC32, address, length);
}

int kxtest_build_flasherase(kx_context *ctx, uint8_t *frame, int size, int32_t address, int32_t length)
{
    return addressLengthFrame(ctx, frame, size, KX_OP_FLASHERASE, address, length);
}

int kxtest_build_flashcopy(kx_context *ctx, uint8_t *frame, int size, int32_t flash_address,
                           int32_t ram_address, int32_t length)
{
    return nextRequest(ctx, frame, size, KX_OP_FLASHCOPY, kFlashCopyPayload, [&](FrameWriter &w) {
        w.put32(flash_address);
        w.put32(ram_address);
        w.put32(length);
    });
}

int kxtest_build_flashlock(kx_context *ctx, uint8_t *frame, int size, uint8_t mode, int32_t address,
                           int32_t count)
{
    return nextRequest(ctx, frame, size, KX_OP_FLASHLOCK, kFlashLockPayload, [&](FrameWriter &w) {
        w.put8(mode);
        w.put32(address);
        w.put32(count);
    });
}
