#pragma once
// The frame every job runs in. From before the job's first dialog or question
// to its end it withdraws the commands and marks the job running; it is the
// only code that changes the session's wait settings (reply time-out, 1 ms
// yield, protocol log level), each step's from one table, and it puts them
// back when the step or the job ends, however it ends. An unexpected
// exception ends the job on its abort path; a failed request whose link has
// gone ends it with its link-lost result (text 75 with the step it was in),
// one cut short by the box's restart with its restart result (text 129 with
// the step, and whether the job had written to the flash yet).
// Every job returns its result code with the operator text that goes with it.

#include "boot/box_info.h"
#include "jobs/job_result.h"
#include "jobs/step_settings.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>

struct kx_context;
class Panel;

// Before each request that clears lock bits, erases or writes flash: the write
// phase begins (or goes on), and the connection counts as having written flash.
void enterWritePhase(kx_context *ctx);
// After the job's last such request, and at the job's end however it ends.
void leaveWritePhase(kx_context *ctx);

class JobFrame {
public:
    // `info` is copied: a Disconnect during the job clears the session's record.
    explicit JobFrame(kx_context *ctx, const BoxInfo &info = BoxInfo{});
    ~JobFrame();
    JobFrame(const JobFrame &) = delete;
    JobFrame &operator=(const JobFrame &) = delete;

    kx_context *ctx() const { return m_ctx; }
    Panel *panel() const { return m_panel; }
    const BoxInfo &info() const { return m_info; }

    // The wait settings of one step, from the step table, until the scope
    // ends; the panel is told when the step begins and ends, with its kind.
    class StepScope {
    public:
        StepScope(JobFrame &frame, Step step);
        ~StepScope();
        StepScope(const StepScope &) = delete;
        StepScope &operator=(const StepScope &) = delete;

    private:
        kx_context *m_ctx;
        Panel *m_panel;
        const StepKind m_kind;
        const WaitSettings m_before;
    };

    // The status line (repainted unless told otherwise) and a log line; the
    // text names the step the job is in from then on.
    void show(const QString &text, bool repaint = true);
    // A step whose texts its own code shows: its name for a link-lost report.
    void beginStep(const QString &text) { m_step = text; }
    // The text of the step the job is in (empty before the first).
    QString step() const { return m_step; }
    // A failure: the bar to 0, `text` in the status line and (unless told
    // otherwise) in the log, and kept as the job's operator text.
    void fail(const QString &text, bool logLine = true);
    // The operator's Disconnect (and perhaps a new Connect) came during the
    // job: its requests were ended, not failed by the box.
    bool disconnected() const;
    // The job's operator text for its result, when no failure step said one.
    void setMessage(const QString &text) { m_message = text; }
    QString message() const { return m_message; }

    // Runs the job's body in the frame. An exception takes the abort path
    // (text 62 in an error box); a result the link can cause, once the link
    // has gone, becomes the link-lost result with its report.
    template <typename Code>
    JobResult<Code> run(const std::function<Code()> &body)
    {
        Code code = Code::Aborted;
        try {
            code = body();
        } catch (const std::exception &) {
            aborted();
            return finish(Code::Aborted);
        }
        // The body's last request is over: whatever the job shows now comes
        // after the write phase.
        leaveWritePhase(m_ctx);
        if (linkCanCause(code) && linkGone()) {
            lostLink();
            code = Code::LinkLost;
        } else if (linkCanCause(code) && restarted()) {
            reportRestart();
            code = Code::BoxRestarted;
        }
        return finish(code);
    }

    // The port went away while the job's first dialog or question was open:
    // its report, before anything more is asked or sent.
    template <typename Code>
    bool lostDuringDialog(JobResult<Code> *result)
    {
        if (!linkGone())
            return false;
        m_step.clear();
        lostLink();
        *result = finish(Code::LinkLost);
        return true;
    }

    template <typename Code>
    JobResult<Code> finish(Code code)
    {
        return JobResult<Code>{code, m_message};
    }

private:
    bool linkGone() const;
    void lostLink();
    bool restarted() const;
    void reportRestart();
    void aborted();

    kx_context *m_ctx;
    Panel *m_panel;
    const BoxInfo m_info;
    const WaitSettings m_atStart;   // what the session had before the job
    const uint32_t m_connection;    // the connection the job runs on
    const uint32_t m_writesBefore;  // the connection's flash-writing requests before the job
    QString m_step;                 // what the job is doing: the last text show() gave
    QString m_message;              // the operator text of the job's result
};
