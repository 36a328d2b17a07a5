#pragma once
// The steps every flash job is made of: the image inspection and its
// question, the upload into box RAM with its progress, rate and time left,
// the RAM check, lock bits, erase, copy, flash check, erase after the copy
// and success, each with its operator texts and its result code; and the
// start and end steps every outcome passes. The full flash runs them once
// over the whole image; the incremental flash once per run of blocks. Each
// step waits under its own settings from the step table.

#include "boot/box_info.h"
#include "jobs/flash_result.h"
#include "jobs/image_file.h"   // ImageChoice
#include "jobs/image_inspection.h"
#include "jobs/job_frame.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

struct kx_context;
class Panel;

// Panel 2 during the upload: "uploading (N kb/s)   approx. MM minutes and SS
// seconds left", from the whole seconds since the start; empty before the
// first second.
QString uploadRateText(int32_t sent, int32_t total, int64_t elapsedMs);

class FlashSteps {
public:
    explicit FlashSteps(JobFrame &frame);

    JobFrame &frame() const { return m_frame; }
    kx_context *ctx() const { return m_frame.ctx(); }
    const BoxInfo &info() const { return m_frame.info(); }
    Panel *panel() const { return m_frame.panel(); }

    // Status line (repainted unless the step says otherwise) and a log line;
    // the text names the step the job is in from then on.
    void show(const QString &text, bool repaint = true) { m_frame.show(text, repaint); }
    // A failure: bar to 0, the text in the status line and (unless told
    // otherwise) in the log; returns `code` for the job to end with.
    FlashResult fail(FlashResult code, const QString &text, bool logLine = true);

    // On models whose flash the tool erases: the scan's log lines and the
    // erase question. Returns the inspection; *eraseAfterCopy is the answer.
    ImageInspection inspect(const QByteArray &image, bool *eraseAfterCopy);

    // The bytes all uploads of this job will send together: the bar's range
    // and the base of the time left.
    void beginTransfer(int64_t totalBytes);
    // Uploads `length` bytes to KX_RAMBUFFER in 1024-byte frames, with the
    // running CRC-32 in *crc, then the settling pause after an upload.
    FlashResult upload(const uint8_t *bytes, int32_t length, uint32_t *crc);
    // The box's CRC-32 of the `length` bytes at KX_RAMBUFFER against `crc`, the CRC-32 of `bytes`.
    FlashResult checkRam(const uint8_t *bytes, int32_t length, uint32_t crc);
    // Lock bits cleared and the boot blocks protected (models with lock bits).
    FlashResult lockBits();
    // Erase before the copy; `length` bytes from the flash address `address`.
    FlashResult erase(int32_t address, int32_t length);
    // The box copies `length` bytes from KX_RAMBUFFER to the flash address.
    FlashResult copy(int32_t address, int32_t length);
    // The box's CRC-32 of the `length` bytes from KX_FLASHBASE against `crc`, the CRC-32 of `bytes`.
    FlashResult checkFlash(const uint8_t *bytes, int32_t length, uint32_t crc);
    // The erase after the copy of the range the inspection offered; the
    // job's last write, so the write phase ends with it.
    FlashResult eraseAfterCopy(const ImageInspection &inspection);
    // Lock bits, erase and copy each begin (or continue) the job's write
    // phase; the job ends it here after its last write. The frame ends it
    // on every path.
    void writesDone();
    // Success texts and the closing box.
    FlashResult succeed();
    // An erase or a copy has been sent: a failure from then on leaves the
    // flash partly written.
    bool flashTouched() const { return m_touched; }

private:
    int32_t eraseRequest(int32_t address, int32_t length);

    JobFrame &m_frame;
    kx_context *m_ctx;
    Panel *m_panel;
    int64_t m_total = 0;       // bytes all uploads of the job send
    int64_t m_sent = 0;        // of those, sent so far
    int64_t m_uploadMs = 0;    // time spent in earlier uploads of the job
    bool m_touched = false;    // an erase or a copy was sent
};

// The job's body on the image: the steps in its order, the result it ends with.
using FlashBody = std::function<FlashResult(FlashSteps &steps, const QByteArray &image)>;

// The image read whole from the chosen file, then `body`, in a frame of its own.
JobResult<FlashResult> runFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice,
                                        const FlashBody &body);
// An image already in memory: size checks, then `body`, in a frame of its own.
JobResult<FlashResult> runFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image,
                                     const FlashBody &body);
// The same inside a frame a job has already opened (its question came first).
JobResult<FlashResult> runFlashImageIn(JobFrame &frame, const QByteArray &image, const FlashBody &body);
