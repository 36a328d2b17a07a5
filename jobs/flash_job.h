#pragma once
// The flash job: stage the image in box RAM, compare the box's CRC-32 of the
// copy with ours before flash is touched, then lock bits, erase, copy, check
// the written flash and, when chosen, erase the rest of the OS area. Every
// outcome passes the same end steps and is returned for the front end to act
// on; FlashResult::Aborted asks the front end to end the program.

#include "boot/box_info.h"
#include "jobs/flash_result.h"
#include "jobs/flash_steps.h"   // ImageChoice, uploadRateText

#include <QByteArray>
#include <QString>
#include <cstdint>

struct kx_context;

// The Flash button (the file chooser with the model's filter) or the command
// line's `flash IMAGE` (the path given): the file read whole, then the job.
// Cancelled when the chooser is cancelled.
JobResult<FlashResult> doFlashFromFile(kx_context *ctx, const BoxInfo &info, const ImageChoice &choice);

// An image already in memory: size checks, inspection, the job.
JobResult<FlashResult> doFlashImage(kx_context *ctx, const BoxInfo &info, const QByteArray &image);
// The built-in second-stage image, in the frame its question opened.
JobResult<FlashResult> flashSecondStageIn(JobFrame &frame);

// The image the second-stage restore writes (KX4020).
QByteArray secondStageImage();
