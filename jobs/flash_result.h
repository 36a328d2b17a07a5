#pragma once
// How a flash job ended. Zero is success, negative values are failures (each
// with its own operator text), positive values are outcomes without a failure
// message. The front ends act on these values, never on status texts.

#include <cstdint>

enum class FlashResult : int32_t {
    Done = 0,
    Aborted = 1,            // an unexpected error (a component failed): "Aborted by User, Exiting"; the program ends
    Cancelled = 2,          // the file chooser or the question was cancelled; nothing sent
    TooBig = -1,            // larger than the model's OS area; nothing sent
    UploadFailed = -2,
    MemCrcMissing = -3,     // no CRC of the RAM copy
    MemCrcMismatch = -4,    // the RAM copy differs: nothing was written to flash
    LockBitsFailed = -5,
    EraseFailed = -6,
    CopyFailed = -7,
    FlashCrcMissing = -8,
    FlashCrcMismatch = -9,
    EraseAfterFailed = -10,
    FileUnreadable = -11,   // the image file could not be opened, sized or read; nothing sent
    Empty = -12,            // an image of 0 bytes; nothing sent
    LinkLost = -13,         // the port went away or refused a frame: text 75; the connection is closed
    BoxRestarted = -14,     // the box restarted (its boot banner came again): text 129 with what it leaves in the flash
};

constexpr bool failed(FlashResult r) { return int32_t(r) < 0; }

// A failed request may stand for a link that went away; a file or size
// refusal comes before anything is sent.
constexpr bool linkCanCause(FlashResult r)
{
    return failed(r) && r != FlashResult::LinkLost && r != FlashResult::BoxRestarted && r != FlashResult::TooBig
           && r != FlashResult::Empty && r != FlashResult::FileUnreadable;
}
