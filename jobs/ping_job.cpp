// The Ping job: is the attached box still there and speaking our protocol?
#include "jobs/ping_job.h"

#include "jobs/job_frame.h"
#include "jobs/port_failure.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "platform/serial_port.h"
#include "texts/lang_text.h"

bool doPingJob(kx_context *ctx)
{
    JobFrame frame(ctx);
    Panel *panel = frame.panel();
    kxtest_log(panel, 1, QString(), true);

    uint8_t request[KX_SMALL_FRAME] = {};
    kxtest_build_nop(ctx, request, KX_SMALL_FRAME - 1);
    const uint32_t connection = ctx->io.connection;
    const int32_t answer = kxtest_request(ctx, request, KX_SMALL_FRAME - 1, KX_TRANSPORT_SESSION);
    // The serial port went away while we waited: the connection is closed,
    // and the Ping says so as every job does.
    if (ctx->io.serial && ctx->io.serial->isLost()) {
        reportLinkLost(ctx, QString());
        return false;
    }
    // Disconnect and Connect came while we waited: the window belongs to the
    // new connection now, and this Ping has nothing to tell it.
    if (ctx->io.connection != connection)
        return false;
    if (!ctx->io.sendError.isEmpty()) {
        // The datagram could not leave the PC (no route, refused address):
        // the operator is told, and the box counts as not answering.
        const QString box = QStringLiteral("%1.%2.%3.%4").arg(ctx->box_ip[0]).arg(ctx->box_ip[1]).arg(ctx->box_ip[2]).arg(ctx->box_ip[3]);
        panel->messageBox(Panel::MsgKind::Error,
                          QString::asprintf(LangText(81, QStringLiteral("The box at %s cannot be reached: %s")).toUtf8().constData(),
                                            box.toUtf8().constData(), ctx->io.sendError.toUtf8().constData()));
    }
    kxtest_log(panel, 1, QString::asprintf("server: got NOP, result: %d", answer), true);

    const bool alive = answer == KX_NOP_ANSWER;
    if (alive) {
        panel->AddLogLine(LangText(11, QStringLiteral("Ping result: OK, box is alive and speaking to us ;-)")));
        ctx->link_state = KX_LINK_ATTACHED;
    } else {
        panel->AddLogLine(LangText(12, QStringLiteral("Ping result: NOT OK!!!")));
        // A link the operator stopped while we waited stays stopped: setting it
        // to "not attached" would let the attach sequence's second Ping send
        // on the closed line.
        if (ctx->link_state != KX_LINK_STOPPED)
            ctx->link_state = KX_LINK_DETACHED;
    }
    return alive;
}
