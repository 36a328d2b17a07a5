#pragma once
// One connection to a box: the serial port and UDP socket, the link session,
// the loader record, and the boot-detection state between Connect and the
// start of the link protocol. The window and the command line each own one.

#include "boot/discover_watch.h"
#include "boot/loader.h"
#include "link/kxtest.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class Panel;

class BoxConnection : public QObject {
    Q_OBJECT
public:
    explicit BoxConnection(Panel *panel, QObject *parent = nullptr);
    ~BoxConnection() override;

    enum class ConnectResult {
        Connected,
        PortFailed,
        BadPcIp,
        BadBoxIp,
        OtherBoxAnswers,   // a Morvabox already answers at the box address and Connect did not go on
    };
    // What Connect does when the probe finds a Morvabox already answering at
    // the box address (one still running its loader from an earlier attach):
    // ask the operator (the window), go on, or stop (the command line).
    enum class OtherBoxChoice { Ask, GoOn, Refuse };
    // What ended the connection's normal course before the attach, for the
    // front ends to act on.
    enum class Interruption {
        None,
        ProgramEnds,    // a write failed during the loader upload: the program ends
        PortLost,       // the serial device went away; the connection was closed
        BoxRestarted,   // a new boot banner after the keyword: during the boot dialogue, the attach or a job
    };

    void setOtherBoxChoice(OtherBoxChoice choice) { m_otherBoxChoice = choice; }
    // Whether Connect says "probing box IP..." when there is no box address to
    // probe (serial line only): the window does, as it always has; the command
    // line says only what happens.
    void setProbeShownWithoutNetwork(bool shown) { m_probeShownWithoutNetwork = shown; }

    // Connect when not connected, Disconnect otherwise.
    void Bt_StartStopClick();
    ConnectResult connectBox();
    void disconnectBox();

    bool connected() const { return m_connected; }
    int bootStep() const { return m_bootStep; }
    QString modelName() const { return ctx()->io.modelName; }
    Interruption interruption() const { return m_interruption; }
    // A flash-loader's discover frame came while the banner was awaited: the
    // box still runs a loader from an earlier run.
    bool loaderWithoutBanner() const { return m_discoverWatch.seen(); }

    kx_context *ctx() const { return m_ctx.get(); }
    LoaderRecord *loader() const { return m_loader.get(); }
    const BoxInfo &boxInfo() const { return m_loader->info; }
    SerialPort &comPort() { return m_com; }
    UdpSocket &udp() { return m_udp; }

    // The serial port's received-bytes event: boot dialogue below step 3, the
    // link protocol's receive path from then on.
    void ComPortRxChar(int count);

signals:
    // Emitted once when interruption() changes from None.
    void interrupted(BoxConnection::Interruption what);

private:
    void echoToLog(const QByteArray &bytes);
    void awaitBanner();
    void sendUploadHeader();
    void uploadLoader();
    bool writeAll(const uint8_t *data, int count);
    bool sendBlock(const uint8_t *data, int count);
    bool waitAlive(qint64 us);
    void abortUpload();
    void deliverWaitingBytes();
    void watchForRestart(const uint8_t *bytes, int count);
    void boxRestarted();
    void interrupt(Interruption what);
    void portLost();
    bool goOnWithOtherBox(const QString &boxIp);

    Panel *m_panel;
    SerialPort m_com;
    UdpSocket m_udp;
    std::unique_ptr<kx_context> m_ctx;
    std::unique_ptr<LoaderRecord> m_loader;
    QByteArray m_received;
    DiscoverWatch m_discoverWatch;
    int m_bootStep = 0;
    bool m_connected = false;   // between Connect and Disconnect (the Connect button shows "Disconnect")
    Interruption m_interruption = Interruption::None;
    OtherBoxChoice m_otherBoxChoice = OtherBoxChoice::Ask;
    bool m_probeShownWithoutNetwork = true;
    bool m_uploading = false;
    bool m_redeliveryQueued = false;
};
