// The link-lost check and report every job shares.
#include "jobs/port_failure.h"

#include "link/panel.h"
#include "platform/serial_port.h"
#include "texts/shared_texts.h"

bool linkLost(const kx_context *ctx)
{
    // With no serial port object, only a refused frame counts.
    return portFailed(ctx) || (ctx->io.serial && ctx->io.serial->isLost());
}

QString reportLinkLost(kx_context *ctx, const QString &step)
{
    Panel *panel = ctx->io.panel;
    QString text = portLostText();
    if (!step.isEmpty())
        text = step + QLatin1Char(' ') + text;
    // The refusal reason is added only when a frame was refused, not when the serial port went
    // away; the step, if there is one, leads the text.
    if (portFailed(ctx))
        text += QStringLiteral(" (%1)").arg(ctx->io.sendError);
    panel->setProgressPos(0);
    panel->SetStatusText(text);
    panel->AddLogLine(text);
    panel->messageBox(Panel::MsgKind::Error, text);
    return text;
}
