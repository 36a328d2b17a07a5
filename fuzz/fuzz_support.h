#pragma once
// What every fuzz target shares: a front end that shows nothing, a fresh link
// session per input, and the Qt application the sockets and ports need.

#include "link/kxtest.h"
#include "link/panel.h"

#include <QCoreApplication>
#include <memory>

// The panel of a front end that is not there: everything is dropped.
class NullPanel : public Panel {
public:
    QString port;
    QString boxIp = QStringLiteral("127.0.0.2");
    QString pcIp = QStringLiteral("127.0.0.1");
    bool useNet = false;

    void appendLog(const QString &) override {}
    void AddLogLine(const QString &) override {}
    void SetStatusText(const QString &, bool) override {}
    QString statusText() const override { return {}; }
    void setProgressMax(int) override {}
    int progressMax() const override { return 0; }
    void setProgressPos(int) override {}
    int progressPos() const override { return 0; }
    void setPanelText(int, const QString &) override {}
    QString panelText(int) const override { return {}; }
    void clearLog() override {}
    bool messageBox(MsgKind, const QString &) override { return false; }
    bool useNetChecked() const override { return useNet; }
    QString pcIpText() const override { return pcIp; }
    QString boxIpText() const override { return boxIp; }
    QStringList localAddresses() const override { return {pcIp}; }
    QString comPortName() const override { return port; }
    void ButtonPingClick() override {}
};

// One application for the whole run (sockets, ports and timers need it).
inline void fuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
}

// A session as after the loader upload: not attached, and no attach of its
// own (an attach waits seconds for answers that never come).
inline std::unique_ptr<kx_context> freshSession(Panel *panel)
{
    auto ctx = std::make_unique<kx_context>();
    kxtest_zero(ctx.get());
    kxtest_init(ctx.get());
    ctx->io.panel = panel;
    ctx->auto_attach = 0;
    return ctx;
}

// Reads a big-endian 32-bit number and moves past it.
inline int32_t take32(const uint8_t *&data, size_t &size)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = v << 8 | (size ? *data : 0);
        if (size) {
            ++data;
            --size;
        }
    }
    return int32_t(v);
}
