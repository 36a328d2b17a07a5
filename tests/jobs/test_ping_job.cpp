// The Ping job when its datagram cannot leave the PC: the operator is told,
// the box counts as silent, and no exception escapes into the event loop.
#include "common/recorder_panel.h"
#include "jobs/ping_job.h"
#include "link/kxtest.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <QtTest>
#include <memory>

class TestPingJob : public QObject {
    Q_OBJECT
private slots:
    void failedSendIsReportedNotThrown()
    {
        RecorderPanel panel;
        // A socket that is not bound refuses every datagram: nothing goes on
        // the wire.
        SerialPort serial;
        UdpSocket udp;
        auto ctx = std::make_unique<kx_context>();
        kxtest_zero(ctx.get());
        kxtest_init(ctx.get());
        ctx->io.panel = &panel;
        ctx->io.serial = &serial;
        ctx->io.udp = &udp;
        const uint8_t box[4] = {127, 0, 0, 2};
        std::copy(box, box + 4, ctx->box_ip);
        ctx->use_net = 1;
        ctx->transport = 1;
        ctx->link_state = 1;

        DebugLevel = 1;
        bool alive = true;
        try {
            alive = doPingJob(ctx.get());
        } catch (...) {
            QFAIL("an exception left the Ping job");
        }
        DebugLevel = 0;
        QVERIFY(!alive);
        // The reason is in the protocol log, not only in the error box.
        QVERIFY2(panel.log.contains(QStringLiteral("server: sending 7 bytes to 127.0.0.2:19288 failed: "
                                                   "the UDP socket is not bound\r\n")),
                 qPrintable(panel.log));
        QCOMPARE(ctx->link_state, 0);
        QVERIFY(panel.calls.filter(QStringLiteral("box:Error:")).size() == 1);
        QVERIFY(panel.calls.contains(QStringLiteral("line:Ping result: NOT OK!!!")));
        QCOMPARE(panel.calls.last(), QStringLiteral("enable:1"));
    }

    // Disconnect and Connect while the Ping waits (as inside an attach): the
    // Ping tells the new connection nothing and leaves its state and its
    // commands alone.
    void pingOutlivingItsConnectionStaysSilent()
    {
        RecorderPanel panel;
        auto ctx = std::make_unique<kx_context>();
        kxtest_zero(ctx.get());
        kxtest_init(ctx.get());
        ctx->io.panel = &panel;
        ctx->link_state = 1;
        panel.act = [&] {
            kxtest_stop(ctx.get());
            kxtest_zero(ctx.get());
            panel.calls << QStringLiteral("reconnected");
        };
        QVERIFY(!doPingJob(ctx.get()));
        QCOMPARE(panel.calls.last(), QStringLiteral("reconnected"));
        QCOMPARE(ctx->link_state, 0);
    }
};

QTEST_GUILESS_MAIN(TestPingJob)
#include "test_ping_job.moc"
