// The wait settings of every kind of step, in one table.
#include "jobs/step_settings.h"

#include "link/kxtest.h"
#include "link/kxtest_log.h"

#include <iterator>

namespace {

// Inactivity time-outs (whole seconds): each bounds the box's silence, and
// every frame the box sends restarts it.
constexpr int32_t kUploadTimeoutS = 1;      // the box answers a chunk as soon as it has stored it
constexpr int32_t kLockBitsTimeoutS = 2;    // one lock-bit request per boot block
constexpr int32_t kEraseTimeoutS = 3;       // the box sends erase progress often
constexpr int32_t kCopyTimeoutS = 9;        // silent while it copies a run of blocks
constexpr int32_t kStepCrcTimeoutS = 9;     // silent while it checksums up to 32 MiB
constexpr int32_t kWholeEraseTimeoutS = 1;  // progress frames keep coming during the whole erase
constexpr int32_t kDownloadTimeoutS = 2;    // data blocks stream in
constexpr int32_t kAreaCrcTimeoutS = 12;    // silent while it reads the whole OS area for its CRC-32

// The 1 ms yield of a request's wait: spinning while frames come fast (the
// upload, the network download, the comparisons before a job writes),
// sleeping while the box works on one request; a 1 ms sleep per look would
// halve the network download's speed.
enum Yield : uint8_t { kSpin = 0, kSleep = 1 };

constexpr int kQuietLevel = 0;   // no per-frame protocol lines while thousands of frames go out
constexpr int kJobLevel = -1;    // the job's own level

struct StepRow {
    Step step;
    int32_t replyTimeoutS;
    uint8_t yieldSerial;    // the 1 ms yield on the serial line
    uint8_t yieldNet;       // and on the network
    int debugLevel;
    StepKind kind;          // what the step does, as the front ends report it
};

constexpr StepRow kSteps[] = {
    {Step::BlockCompare, kStepCrcTimeoutS, kSpin, kSpin, kJobLevel, StepKind::Compare},
    {Step::Upload, kUploadTimeoutS, kSpin, kSpin, kQuietLevel, StepKind::Upload},
    {Step::RamCheck, kStepCrcTimeoutS, kSleep, kSleep, kJobLevel, StepKind::Check},
    {Step::LockBits, kLockBitsTimeoutS, kSleep, kSleep, kJobLevel, StepKind::None},
    {Step::Erase, kEraseTimeoutS, kSleep, kSleep, kJobLevel, StepKind::Erase},
    {Step::Copy, kCopyTimeoutS, kSleep, kSleep, kJobLevel, StepKind::Copy},
    {Step::FlashCheck, kStepCrcTimeoutS, kSleep, kSleep, kJobLevel, StepKind::Check},
    {Step::WholeErase, kWholeEraseTimeoutS, kSpin, kSpin, kJobLevel, StepKind::Erase},
    {Step::Download, kDownloadTimeoutS, kSleep, kSpin, kJobLevel, StepKind::Download},
    {Step::AreaCheck, kAreaCrcTimeoutS, kSleep, kSleep, kJobLevel, StepKind::Check},
    {Step::VerifyCheck, kAreaCrcTimeoutS, kSpin, kSpin, kJobLevel, StepKind::Check},
};

// Rows in the order of Step, one for each.
constexpr bool rowsInStepOrder()
{
    for (size_t i = 0; i < std::size(kSteps); ++i)
        if (size_t(kSteps[i].step) != i)
            return false;
    return std::size(kSteps) == size_t(Step::VerifyCheck) + 1;
}
static_assert(rowsInStepOrder());

} // namespace

WaitSettings waitSettingsFor(Step step, const kx_context *ctx, int jobLevel)
{
    const StepRow &row = kSteps[size_t(step)];
    return {row.replyTimeoutS, ctx->use_net ? row.yieldNet : row.yieldSerial,
            row.debugLevel == kJobLevel ? jobLevel : row.debugLevel};
}

StepKind stepKindOf(Step step) { return kSteps[size_t(step)].kind; }

WaitSettings currentWaitSettings(const kx_context *ctx)
{
    return {ctx->reply_timeout, ctx->yield_1ms, DebugLevel};
}

void applyWaitSettings(kx_context *ctx, const WaitSettings &settings)
{
    ctx->reply_timeout = settings.replyTimeoutS;
    ctx->yield_1ms = settings.yield1ms;
    DebugLevel = settings.debugLevel;
}
