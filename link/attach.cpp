// Discovery and attach: the box announces itself, the server attaches it,
// moves to UDP in network mode and checks the link with a Ping.
#include "link/attach.h"

#include "link/box_probe.h"
#include "link/commands.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "link/request.h"
#include "platform/address_text.h"
#include "platform/ip_address.h"
#include "platform/udp_socket.h"
#include "texts/lang_text.h"

#include <QThread>
#include <cstring>

namespace {
constexpr int32_t kAttachBaud = 115200;                          // the attach always announces this
constexpr uint8_t kServerHwAddr[6] = {0x02, 0x4B, 0x7D, 0x00, 0x00, 0xFF};
constexpr int kProbeCount = 5;         // echoes that wake the box's network stack before the Ping
constexpr int kProbeTimeoutMs = 500;   // each echo's time-out
constexpr int kRepingPauseMs = 10;     // settle time around the flush before the second Ping

void status(kx_context *ctx, int id, const char *english)
{
    if (ctx->io.panel)
        ctx->io.panel->SetStatusText(LangText(id, QString::fromLatin1(english)), true);
}

// The attach of one connection: every wait may end with a Disconnect, after
// which the attach touches nothing more, and with a Connect, after which the
// session belongs to the next connection.
class Attach {
public:
    explicit Attach(kx_context *ctx) : m_ctx(ctx), m_connection(ctx->io.connection) {}

    bool stopped() const { return kxtest_stopped(m_ctx, m_connection); }

    AttachOutcome end(AttachOutcome outcome) const
    {
        if (m_ctx->io.connection == m_connection)
            m_ctx->io.attachOutcome = outcome;
        return outcome;
    }

private:
    kx_context *m_ctx;
    uint32_t m_connection;
};
}

int32_t kxtest_process_discover(kx_context *ctx, const uint8_t *frame)
{
    // Every field is read before the attach pumps events and reuses the buffer.
    const int length = kxtest_length(frame);
    auto at = [&](int i) -> uint8_t { return i < length ? frame[i] : 0; };
    const int32_t baud = at(5) << 16 | at(6) << 8 | at(7);
    const uint8_t ip[4] = {at(14), at(15), at(16), at(17)};
    kxtest_log(ctx->io.panel, 1,
               QStringLiteral("server: got discover packet, ip %1, baud %2").arg(dottedQuadText(ip)).arg(baud), true);
    // Only a discover that starts an attach takes its fields: one that comes
    // while the box is attached (or being attached) must not move the address
    // that datagrams go to and are accepted from.
    if (ctx->link_state != KX_LINK_DETACHED || ctx->auto_attach != 1) {
        kxtest_log(ctx->io.panel, 1, QStringLiteral("server: discover packet ignored, no attach is awaited"), true);
        return 0;
    }
    ctx->baud = baud;
    for (int i = 0; i < 6; ++i)
        ctx->hwaddr[i] = at(8 + i);
    ctx->io.boxHwAddr = QString::fromStdString(macText(ctx->hwaddr, 6));
    std::memcpy(ctx->box_ip, ip, sizeof ip);
    kxtest_attach(ctx);
    return 0;
}

AttachOutcome kxtest_attach(kx_context *ctx)
{
    const Attach attach(ctx);
    Panel *panel = ctx->io.panel;
    ctx->auto_attach = 0;
    // A socket that cannot be bound stops the attach until the next Connect:
    // the operator chose the network, the serial line is no quiet substitute.
    if (!ctx->use_net && ctx->net_ready == 0 && kxtest_setup_addresses(ctx) != 0)
        return attach.end(AttachOutcome::BindFailed);
    ctx->baud = kAttachBaud;

    uint8_t frame[KX_SMALL_FRAME];
    kxtest_build_attach(ctx, frame, sizeof frame);
    const int32_t answer = kxtest_request(ctx, frame, sizeof frame, KX_TRANSPORT_SESSION);
    if (attach.stopped())
        return attach.end(AttachOutcome::Stopped);
    if (answer != 0) {
        kxtest_log(panel, 1, QStringLiteral("attach failed!"), true);
        status(ctx, 60, "Box doesn't answer, attach aborted!");
        ctx->auto_attach = 1;
        ctx->seq_out = ctx->seq_in = ctx->seq_acked = 0;
        if (panel)
            panel->setPingEnabled(false);
        return attach.end(AttachOutcome::NoAnswer);
    }
    status(ctx, 34, "attached box, wating for 2nd acknowledge");
    kxtest_log(panel, 1,
               QStringLiteral("server: ATTACHED box!, temporary, ip %1, baud %2").arg(dottedQuadText(ctx->box_ip)).arg(ctx->baud),
               true);
    if (ctx->net_ready == 1 && ctx->box_ip[0] != 0)
        ctx->use_net = 1;
    if (ctx->use_net)
        ctx->transport = KX_TRANSPORT_UDP;
    ctx->seq_in = 1;
    ctx->link_state = KX_LINK_ATTACHED;

    if (!panel)
        return attach.end(AttachOutcome::Ready);   // no front end to run the Ping
    if (ctx->use_net && ctx->io.probeBeforePing) {
        const QString boxIp = dottedQuadText(ctx->box_ip);
        for (int i = 0; i < kProbeCount; ++i) {
            try {
                doPing(panel, boxIp, kProbeTimeoutMs);
            } catch (const ProbeError &) {
                // The echoes only wake the box; their outcome is not used.
            }
            if (attach.stopped())
                return attach.end(AttachOutcome::Stopped);
        }
    }
    panel->ButtonPingClick();
    if (attach.stopped())
        return attach.end(AttachOutcome::Stopped);
    if (ctx->link_state == KX_LINK_DETACHED) {
        QThread::msleep(kRepingPauseMs);
        kxtest_flush(ctx);
        QThread::msleep(kRepingPauseMs);
        panel->ButtonPingClick();
        if (attach.stopped())
            return attach.end(AttachOutcome::Stopped);
    }
    panel->EnableButtons(true);
    if (ctx->link_state == KX_LINK_ATTACHED) {
        status(ctx, 61, "Box attached and ready");
        return attach.end(AttachOutcome::Ready);
    }
    status(ctx, 60, "Box doesn't answer, attach aborted!");
    return attach.end(AttachOutcome::PingFailed);
}

int kxtest_setup_addresses(kx_context *ctx)
{
    std::memcpy(ctx->hwaddr, kServerHwAddr, sizeof kServerHwAddr);
    Panel *panel = ctx->io.panel;
    UdpSocket *udp = ctx->io.udp;
    if (!panel || !panel->useNetChecked() || !udp) {
        ctx->net_ready = 0;
        return 0;
    }
    kxtest_parse_ip(panel->boxIpText(), ctx->box_ip);
    kxtest_parse_ip(panel->pcIpText(), ctx->server_ip);
    ctx->net_ready = 1;
    // Bound to the address the attach frame names as the server's.
    const QString local = dottedQuadText(ctx->server_ip);
    udp->setLocalHost(local);
    udp->setLocalPort(QString::number(KX_PORT));
    if (udp->setBound(true))
        return 0;
    ctx->net_ready = 0;
    const QByteArray where = QStringLiteral("%1:%2").arg(local).arg(KX_PORT).toUtf8();
    const QByteArray why = udp->errorText().toUtf8();
    const QString english = QStringLiteral("Could not bind the UDP socket to %s: %s");
    kxtest_log(panel, 0, QString::asprintf(english.toUtf8().constData(), where.constData(), why.constData()), true);
    panel->messageBox(Panel::MsgKind::Error,
                      QString::asprintf(LangText(79, english).toUtf8().constData(), where.constData(), why.constData()));
    return -1;
}

int kxtest_parse_ip(const QString &text, uint8_t out[4])
{
    QStringView rest(text);
    for (int octet = 0; octet < 4; ++octet) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0 && octet < 3)
            return -1;
        if (rest.isEmpty() && octet == 3)
            return -1;
        // Decimal only, the whole part; the low 8 bits are kept (300 -> 0x2C).
        int32_t value = 0;
        if (!parseDecimalPart(dot < 0 ? rest : rest.left(dot), &value))
            return -1;
        out[octet] = uint8_t(value);
        rest = dot < 0 ? QStringView() : rest.mid(dot + 1);
    }
    return 0;
}
