// The frame every job runs in: controls, the running mark, the wait settings
// of each step, and the abort and link-lost paths.
#include "jobs/job_frame.h"

#include "jobs/box_restart.h"
#include "jobs/port_failure.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/lang_text.h"

namespace {
constexpr int kFiguresPanel = 2;   // status-bar panel of a transfer's figures (rate, bytes)
}

void enterWritePhase(kx_context *ctx)
{
    ctx->io.writePhase = true;
    ctx->io.flashWritten = true;
    ++ctx->io.writeRequests;
}

void leaveWritePhase(kx_context *ctx) { ctx->io.writePhase = false; }

JobFrame::JobFrame(kx_context *ctx, const BoxInfo &info)
    : m_ctx(ctx), m_panel(ctx->io.panel), m_info(info), m_atStart(currentWaitSettings(ctx)),
      m_connection(ctx->io.connection), m_writesBefore(ctx->io.writeRequests)
{
    m_panel->EnableButtons(false);
    m_ctx->io.jobRunning = true;
}

JobFrame::~JobFrame()
{
    leaveWritePhase(m_ctx);
    m_ctx->io.jobRunning = false;
    // Disconnect and Connect came during the job: the session's settings and
    // the commands belong to the new connection now.
    if (m_ctx->io.connection != m_connection)
        return;
    applyWaitSettings(m_ctx, m_atStart);
    m_panel->setPanelText(kFiguresPanel, QString());
    m_panel->EnableButtons(true);
}

JobFrame::StepScope::StepScope(JobFrame &frame, Step step)
    : m_ctx(frame.m_ctx), m_panel(frame.m_panel), m_kind(stepKindOf(step)), m_before(currentWaitSettings(frame.m_ctx))
{
    applyWaitSettings(m_ctx, waitSettingsFor(step, frame.m_ctx, frame.m_atStart.debugLevel));
    m_panel->stepStarted(m_kind);
}

JobFrame::StepScope::~StepScope()
{
    applyWaitSettings(m_ctx, m_before);
    m_panel->stepEnded(m_kind);
}

void JobFrame::show(const QString &text, bool repaint)
{
    m_step = text;
    m_panel->SetStatusText(text, repaint);
    m_panel->AddLogLine(text);
}

void JobFrame::fail(const QString &text, bool logLine)
{
    m_message = text;
    m_panel->setProgressPos(0);
    m_panel->SetStatusText(text);
    if (logLine)
        m_panel->AddLogLine(text);
}

bool JobFrame::linkGone() const { return linkLost(m_ctx); }

bool JobFrame::disconnected() const
{
    return m_ctx->link_state == KX_LINK_STOPPED || m_ctx->io.connection != m_connection;
}

// The report comes after the write phase: the request that failed was the job's last.
void JobFrame::lostLink()
{
    leaveWritePhase(m_ctx);
    m_message = reportLinkLost(m_ctx, m_step);
}

// The box went back to its boot code during the job (on its own connection).
bool JobFrame::restarted() const { return m_ctx->io.boxRestarted && m_ctx->io.connection == m_connection; }

void JobFrame::reportRestart()
{
    leaveWritePhase(m_ctx);
    m_message = reportBoxRestarted(m_ctx, m_info, m_step, m_ctx->io.writeRequests != m_writesBefore);
}

void JobFrame::aborted()
{
    leaveWritePhase(m_ctx);
    m_message = LangText(62, QStringLiteral("Aborted by User, Exiting"));
    m_panel->setProgressPos(0);
    m_panel->messageBox(Panel::MsgKind::Error, m_message);
}
