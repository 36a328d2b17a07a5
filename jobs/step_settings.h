#pragma once
// How the requests of each kind of step wait: the inactivity time-out, the
// 1 ms yield of network waits, and whether the protocol log is held quiet;
// and what kind of step it is for the front ends' reports. One table
// (step_settings.cpp) says it for every step of every job; only the job frame
// puts these into the session and tells the panel.

#include "link/panel.h"

#include <cstdint>

struct kx_context;

struct WaitSettings {
    int32_t replyTimeoutS;   // whole seconds of box silence a request's wait allows
    uint8_t yield1ms;        // 1: a network wait sleeps 1 ms between looks; 0: it only yields
    int debugLevel;          // the protocol log's level
};

enum class Step {
    BlockCompare,   // one CRC-32 per flash block, before anything is written
    Upload,         // thousands of image frames into box RAM
    RamCheck,       // the box's CRC-32 of the RAM copy
    LockBits,       // lock bits cleared, boot blocks protected (flash job)
    Erase,          // erase before the copy, and after it
    Copy,           // RAM to flash, one request
    FlashCheck,     // the box's CRC-32 of the written flash
    WholeErase,     // the erase job: lock bits and the whole OS area
    Download,       // the backup's data blocks streaming in
    AreaCheck,      // the box's CRC-32 of the whole OS area (backup)
    VerifyCheck,    // the verify job's CRC-32 of the image's range
};

// The settings of `step` on this session's link; `jobLevel` is the job's
// protocol log level, which most steps keep.
WaitSettings waitSettingsFor(Step step, const kx_context *ctx, int jobLevel);

// What `step` does, as the panel is told when it begins and ends.
StepKind stepKindOf(Step step);

// The session's settings as they are now, and putting them in.
WaitSettings currentWaitSettings(const kx_context *ctx);
void applyWaitSettings(kx_context *ctx, const WaitSettings &settings);
