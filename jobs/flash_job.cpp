// The flash job: upload with a running CRC-32, RAM check, lock bits, erase,
// copy, flash check, erase after the copy, and the end steps after every outcome.
#include "jobs/flash_job.h"

#include "boot/loader.h"
#include "jobs/flash_steps.h"

namespace {

// The whole image in one upload; each step ends the job when it fails.
FlashResult fullFlash(FlashSteps &steps, const QByteArray &image)
{
    const BoxInfo &info = steps.info();
    const auto size = int32_t(image.size());
    bool eraseAfter = false;
    const ImageInspection inspection = steps.inspect(image, &eraseAfter);
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.constData());
    uint32_t crc = 0;
    steps.beginTransfer(size);
    FlashResult r = steps.upload(bytes, size, &crc);
    if (r == FlashResult::Done)
        r = steps.checkRam(bytes, size, crc);
    if (r == FlashResult::Done)
        r = steps.lockBits();
    if (r == FlashResult::Done && info.canErase())
        r = steps.erase(info.KX_FLASHBASE, size);
    if (r == FlashResult::Done)
        r = steps.copy(info.KX_FLASHBASE, size);
    if (!eraseAfter)
        steps.writesDone();   // the copy was the last write
    if (r == FlashResult::Done && info.verifiesFlash())
        r = steps.checkFlash(bytes, size, crc);
    if (r == FlashResult::Done && info.canErase() && eraseAfter)
        r = steps.eraseAfterCopy(inspection);
    return r == FlashResult::Done ? steps.succeed() : r;
}

} // namespace

JobResult<FlashResult> doFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice)
{
    return runFlashFromFile(ctx, info, choice, fullFlash);
}

JobResult<FlashResult> doFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image)
{
    return runFlashImage(ctx, info, image, fullFlash);
}

JobResult<FlashResult> flashSecondStageIn(JobFrame &frame)
{
    return runFlashImageIn(frame, secondStageImage(), fullFlash);
}

QByteArray secondStageImage() { return loaderImage(LoaderImage::SecondStage); }
