// The result table of every job.
#include "front/job_endings.h"

#include "front/exit_codes.h"

#include <span>

namespace {

template <typename Code>
struct EndingRow {
    Code code;
    int exitStatus;
    AfterJob window;
};

constexpr AfterJob kStay = AfterJob::Stay;
constexpr AfterJob kClose = AfterJob::CloseConnection;
constexpr AfterJob kEnd = AfterJob::EndProgram;

// Cancelled or not confirmed counts as a refusal of the command (exit 2); a
// failure on the box, or an image too big for it, as exit 1; a file that
// cannot be read or written as exit 6; a lost link and the abort path (a
// component that failed under the job) as exit 3. A box that restarted is a
// failure on the box (exit 1); the window stays connected, its link not
// attached, and waits for the box's banner as after Connect.
constexpr EndingRow<FlashResult> kFlash[] = {
    {FlashResult::Done, EXIT_READY, kStay},
    {FlashResult::Aborted, EXIT_PORT_UNUSABLE, kEnd},
    {FlashResult::Cancelled, EXIT_BAD_ARGUMENTS, kStay},
    {FlashResult::TooBig, EXIT_NO_ANSWER, kStay},
    {FlashResult::UploadFailed, EXIT_NO_ANSWER, kStay},
    {FlashResult::MemCrcMissing, EXIT_NO_ANSWER, kStay},
    {FlashResult::MemCrcMismatch, EXIT_NO_ANSWER, kStay},
    {FlashResult::LockBitsFailed, EXIT_NO_ANSWER, kStay},
    {FlashResult::EraseFailed, EXIT_NO_ANSWER, kStay},
    {FlashResult::CopyFailed, EXIT_NO_ANSWER, kStay},
    {FlashResult::FlashCrcMissing, EXIT_NO_ANSWER, kStay},
    {FlashResult::FlashCrcMismatch, EXIT_NO_ANSWER, kStay},
    {FlashResult::EraseAfterFailed, EXIT_NO_ANSWER, kStay},
    {FlashResult::FileUnreadable, EXIT_FILE_ERROR, kStay},
    {FlashResult::Empty, EXIT_FILE_ERROR, kStay},
    {FlashResult::LinkLost, EXIT_PORT_UNUSABLE, kClose},
    {FlashResult::BoxRestarted, EXIT_NO_ANSWER, kStay},
};

constexpr EndingRow<EraseResult> kErase[] = {
    {EraseResult::Done, EXIT_READY, kStay},
    {EraseResult::Aborted, EXIT_PORT_UNUSABLE, kEnd},
    {EraseResult::NotConfirmed, EXIT_BAD_ARGUMENTS, kStay},
    {EraseResult::LockBitsFailed, EXIT_NO_ANSWER, kStay},
    {EraseResult::EraseFailed, EXIT_NO_ANSWER, kStay},
    {EraseResult::LinkLost, EXIT_PORT_UNUSABLE, kClose},
    {EraseResult::BoxRestarted, EXIT_NO_ANSWER, kStay},
};

constexpr EndingRow<BackupResult> kBackup[] = {
    {BackupResult::Saved, EXIT_READY, kStay},
    {BackupResult::Cancelled, EXIT_BAD_ARGUMENTS, kStay},
    {BackupResult::Aborted, EXIT_PORT_UNUSABLE, kEnd},
    {BackupResult::Stopped, EXIT_STOPPED, kStay},
    {BackupResult::DownloadFailed, EXIT_NO_ANSWER, kStay},
    {BackupResult::FlashCrcMissing, EXIT_NO_ANSWER, kStay},
    {BackupResult::FlashCrcMismatch, EXIT_NO_ANSWER, kStay},
    {BackupResult::FileFailed, EXIT_FILE_ERROR, kStay},
    {BackupResult::LinkLost, EXIT_PORT_UNUSABLE, kClose},
    {BackupResult::BoxRestarted, EXIT_NO_ANSWER, kStay},
};

// A flash that differs from the image is the box's answer, not a failure of
// the job: a status of its own, so a script tells it from a box that did not
// answer (1).
constexpr EndingRow<VerifyResult> kVerify[] = {
    {VerifyResult::Holds, EXIT_READY, kStay},
    {VerifyResult::Differs, EXIT_DIFFERS, kStay},
    {VerifyResult::Cancelled, EXIT_BAD_ARGUMENTS, kStay},
    {VerifyResult::Aborted, EXIT_PORT_UNUSABLE, kEnd},
    {VerifyResult::TooBig, EXIT_NO_ANSWER, kStay},
    {VerifyResult::Empty, EXIT_FILE_ERROR, kStay},
    {VerifyResult::FileUnreadable, EXIT_FILE_ERROR, kStay},
    {VerifyResult::CrcMissing, EXIT_NO_ANSWER, kStay},
    {VerifyResult::BlockCrcMissing, EXIT_NO_ANSWER, kStay},
    {VerifyResult::LinkLost, EXIT_PORT_UNUSABLE, kClose},
    {VerifyResult::BoxRestarted, EXIT_NO_ANSWER, kStay},
};

template <typename Code>
JobEnding lookUp(std::span<const EndingRow<Code>> rows, Code code)
{
    for (const EndingRow<Code> &row : rows)
        if (row.code == code)
            return {row.exitStatus, row.window};
    // Every code has its row; a new one without would end the run as a
    // failure rather than pass for success.
    return {EXIT_NO_ANSWER, kStay};
}

} // namespace

JobEnding endingOf(FlashResult result) { return lookUp<FlashResult>(kFlash, result); }
JobEnding endingOf(EraseResult result) { return lookUp<EraseResult>(kErase, result); }
JobEnding endingOf(BackupResult result) { return lookUp<BackupResult>(kBackup, result); }
JobEnding endingOf(VerifyResult result) { return lookUp<VerifyResult>(kVerify, result); }
