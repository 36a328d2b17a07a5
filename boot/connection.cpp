// Connect and Disconnect, and the serial boot dialogue: banner, keyword,
// upload header, flash-loader upload, then the link protocol takes over.

#include "boot/connection.h"

#include "link/box_probe.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "platform/arp_table.h"
#include "platform/ip_address.h"
#include "texts/lang_text.h"
#include "texts/shared_texts.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace {

// Boot steps of the dialogue; from PROTOCOL on the link engine reads the line.
enum BootStep { AWAIT_BANNER = 0, KEYWORD_SENT = 1, HEADER_SENT = 2, PROTOCOL = 3 };

const char kKeyword[] = "vexil";
const char kKeywordAck[] = "ok\r";
const char kUploadPrompt[] = "loading instr. file";
// One less than the longest text searched: enough to find any of them across events.
constexpr int kReceivedKeep = int(sizeof kUploadPrompt) - 2;
const char kMorvaboxMacPrefix[] = "02-4B-7D";

constexpr int kProbeTimeoutMs = 500;        // echo to the box address before connecting
constexpr int kUploadBlock = 1024;          // the boot code takes the loader in blocks of this size
constexpr int kBlockPauseMs = 10;           // lets the boot code store each block
constexpr int kBitsPerByte = 10;            // 8N1: start bit, 8 data bits, stop bit
// A port that takes no byte for this long has failed. Longer than one write
// time-out (1034 ms for a block): a pseudo-terminal read at 115200 baud holds
// its writer for up to ~1.9 s while the kernel drains its buffer.
constexpr int kStalledPortMs = 3000;
constexpr int kLoaderStartMs = 100;         // the loader starts before it listens
// Below this the event loop's timers cannot wait exactly: the rest is slept.
constexpr qint64 kEventLoopResolutionUs = 2000;

} // namespace

BoxConnection::BoxConnection(Panel *panel, QObject *parent)
    : QObject(parent), m_panel(panel), m_ctx(std::make_unique<kx_context>()),
      m_loader(std::make_unique<LoaderRecord>())
{
    kxtest_zero(m_ctx.get());
    clearLoader(m_loader.get());
    m_ctx->io.panel = panel;
    m_ctx->io.serial = &m_com;
    m_ctx->io.udp = &m_udp;
    m_ctx->io.serialWatch = [this](const uint8_t *bytes, int count) { watchForRestart(bytes, count); };
    connect(&m_com, &SerialPort::rxChar, this, &BoxConnection::ComPortRxChar);
    connect(&m_com, &SerialPort::lineError, this, [this](unsigned errors) { ComPortError(ctx(), errors); });
    connect(&m_com, &SerialPort::note, this, [this](const QString &text) { kxtest_log(m_panel, 1, text, true); });
    connect(&m_com, &SerialPort::lost, this, &BoxConnection::portLost);
    connect(&m_udp, &UdpSocket::dataAvailable, this, [this] { udpfdDataAvailable(ctx()); });
    connect(&m_udp, &UdpSocket::error, this, [this](const QString &) { udpfdError(ctx()); });
    connect(&m_udp, &UdpSocket::sendFailed, this, [this] { udpfdSendFailed(ctx()); });
}

BoxConnection::~BoxConnection() = default;

void BoxConnection::Bt_StartStopClick()
{
    if (!m_connected)
        connectBox();
    else
        disconnectBox();
}

BoxConnection::ConnectResult BoxConnection::connectBox()
{
    m_com.setPortName(m_panel->comPortName());
    if (!m_com.open()) {
        // The operator text, then why the port could not be used, so the
        // operator knows what to change.
        const QByteArray port = m_com.portName().toLocal8Bit();
        QString reason;
        switch (m_com.failure()) {
        case SerialPort::OpenFailure::NotFound:
            reason = port.isEmpty() ? LangText(82, QStringLiteral("No serial port chosen. Connect a serial adapter or enter the port's device path."))
                                    : QString::asprintf(LangText(76, QStringLiteral("The serial port %s does not exist. Connect the adapter or choose another port."))
                                                            .toUtf8().constData(), port.constData());
            break;
        case SerialPort::OpenFailure::InUse:
            reason = QString::asprintf(LangText(77, QStringLiteral("The serial port %s is in use by another program. Close that program first."))
                                           .toUtf8().constData(), port.constData());
            break;
        case SerialPort::OpenFailure::PermissionDenied:
            reason = QString::asprintf(LangText(78, QStringLiteral("No permission to use the serial port %s. Join the group \"%s\" and log in again."))
                                           .toUtf8().constData(), port.constData(), m_com.deviceGroup().toLocal8Bit().constData());
            break;
        case SerialPort::OpenFailure::NotSerial:
            reason = QString::asprintf(LangText(99, QStringLiteral("%s is not a serial port. Choose the port the box's cable is plugged into."))
                                           .toUtf8().constData(), port.constData());
            break;
        default:
            reason = QString::asprintf(LangText(83, QStringLiteral("The serial port %s cannot be opened: %s"))
                                           .toUtf8().constData(), port.constData(),
                                       m_com.errorText().toUtf8().constData());   // the system's own words
            break;
        }
        m_panel->messageBox(Panel::MsgKind::Error, LangText(48, QStringLiteral("Unable to open COM-Port, Aborting"))
                                                       + QLatin1String("\n\n") + reason);
        return ConnectResult::PortFailed;
    }
    const bool useNet = m_panel->useNetChecked();
    if (useNet && !m_panel->localAddresses().contains(m_panel->pcIpText())) {
        m_panel->messageBox(Panel::MsgKind::Error, LangText(64, QStringLiteral("Invalid PC-IP, please select a valid one.")));
        return ConnectResult::BadPcIp;
    }
    // The box address goes into the attach frame and every datagram: refuse a
    // text that is not an address before anything is prepared, and one with
    // leading zeros ("010"), which other programs would read as octal.
    if (useNet && !parseDottedQuad(m_panel->boxIpText())) {
        m_panel->messageBox(Panel::MsgKind::Error, LangText(74, QStringLiteral("Invalid Box-IP, please enter a valid one.")));
        return ConnectResult::BadBoxIp;
    }

    m_connected = true;
    m_panel->connectionChanged(true);
    m_panel->EnableButtons(false);

    m_bootStep = AWAIT_BANNER;
    m_interruption = Interruption::None;
    m_panel->clearLog();
    m_received.clear();
    m_discoverWatch.reset();
    m_panel->setPanelText(0, LangText(49, QStringLiteral("Boxtype:")) + QLatin1Char(' '));
    m_ctx->io.modelName.clear();
    m_ctx->io.probeBeforePing = false;
    m_ctx->io.attachOutcome = AttachOutcome::Pending;
    m_panel->setProgressPos(0);
    kxtest_zero(m_ctx.get());

    if (useNet || m_probeShownWithoutNetwork)
        m_panel->SetStatusText(LangText(3, QStringLiteral("probing box IP...")));
    m_panel->doEvents();

    if (useNet) {
        const QString boxIp = m_panel->boxIpText();
        try {
            if (doPing(m_panel, boxIp, kProbeTimeoutMs) && arpTableAvailable()) {
                const QString mac = LookupMac(boxIp);
                kxtest_log(m_panel, 1, QStringLiteral("Found MAC ") + mac, true);
                if (mac.left(8) != QLatin1String(kMorvaboxMacPrefix)) {
                    const QByteArray ip = boxIp.toLocal8Bit();
                    m_panel->messageBox(Panel::MsgKind::Warning,
                                        QString::asprintf(LangText(4, QStringLiteral(
                                            "There is something alive with the ip %s\r\nin your network which is not a Morvabox.\r\nMorvaUP may not work properly."))
                                                              .toUtf8().constData(), ip.constData()));
                } else if (!goOnWithOtherBox(boxIp)) {
                    disconnectBox();
                    return ConnectResult::OtherBoxAnswers;
                }
                kxtest_log(m_panel, 1, QStringLiteral("Found MAC %1 for IP %2").arg(mac, boxIp), true);
            }
        } catch (const ProbeError &e) {
            // The connection stays prepared; the operator learns why the box
            // address could not be probed.
            m_panel->messageBox(Panel::MsgKind::Error,
                                QString::asprintf(LangText(80, QStringLiteral("The box IP %s could not be probed: %s"))
                                                      .toUtf8().constData(),
                                                  boxIp.toUtf8().constData(), e.what()));
            return ConnectResult::Connected;
        }
    }
    m_panel->SetStatusText(LangText(7, QStringLiteral("Connection prepared, now switch on the morvabox!")));
    return ConnectResult::Connected;
}

// The box to be flashed is still off at Connect: a Morvabox answering at its
// address is another one, most likely still running its loader from an
// earlier attach, and the flash could reach it instead. True to go on.
bool BoxConnection::goOnWithOtherBox(const QString &boxIp)
{
    const QString warning = QString::asprintf(
        LangText(105, QStringLiteral("Another Morvabox answers at the ip %s, possibly still running its loader from an "
                                     "earlier connection.\r\nThe flash could reach that box instead of the one on the "
                                     "serial line.\r\nSwitch that box off or use another box IP."))
            .toUtf8().constData(),
        boxIp.toLocal8Bit().constData());
    switch (m_otherBoxChoice) {
    case OtherBoxChoice::Ask:
        return m_panel->messageBox(Panel::MsgKind::Question,
                                   warning + QLatin1String("\r\n\r\n") + LangText(106, QStringLiteral("Go on anyway?")));
    case OtherBoxChoice::GoOn:
        m_panel->messageBox(Panel::MsgKind::Warning, warning);
        return true;
    case OtherBoxChoice::Refuse:
        m_panel->messageBox(Panel::MsgKind::Warning, warning);
        return false;
    }
    return false;
}

void BoxConnection::disconnectBox()
{
    kxtest_stop(m_ctx.get());
    clearLoader(m_loader.get());
    m_udp.setBound(false);
    m_udp.setLocalHost(QString());
    m_udp.setLocalPort(QString());
    m_connected = false;
    m_panel->connectionChanged(false);
    m_com.close();
    m_panel->setProgressPos(0);
    m_panel->EnableButtons(true);
    m_panel->SetStatusText(QString());
}

void BoxConnection::ComPortRxChar(int count)
{
    if (!m_connected) {
        // Open but not connected (a Connect refused its network settings):
        // the boot dialogue runs only while connected.
        m_com.read(count);
        return;
    }
    if (m_bootStep >= PROTOCOL) {
        kxtest_serial_receive(m_ctx.get(), count);
    } else {
        const QByteArray bytes = m_com.read(count);
        m_received += bytes;
        echoToLog(bytes);
        // A banner after the keyword: the box started over (switched off and
        // on, or its boot code rejected what it got).
        if (m_bootStep > AWAIT_BANNER && !modelFromBanner(m_received).isEmpty())
            boxRestarted();
        if (m_bootStep == AWAIT_BANNER)
            m_discoverWatch.feed(bytes);
        switch (m_bootStep) {
        case AWAIT_BANNER: awaitBanner(); break;
        case KEYWORD_SENT: sendUploadHeader(); break;
        case HEADER_SENT:
            if (!m_uploading)
                uploadLoader();
            break;
        }
        if (m_bootStep < PROTOCOL && m_received.size() > kReceivedKeep)
            m_received = m_received.right(kReceivedKeep);
    }
    // Qt announces no bytes that arrived while this handler ran; hand them on
    // once it has returned.
    if (!m_redeliveryQueued && m_com.isOpen() && m_com.bytesAvailable() > 0) {
        m_redeliveryQueued = true;
        QTimer::singleShot(0, this, &BoxConnection::deliverWaitingBytes);
    }
}

// Once the flash-loader runs, a boot banner among the bytes the link reads
// means the box started over: its boot code rejected the loader, it was
// switched off and on, or it fell back to its boot code during a job. Every
// byte the link takes passes here, also those a request's wait reads itself.
void BoxConnection::watchForRestart(const uint8_t *bytes, int count)
{
    if (m_bootStep < PROTOCOL || m_ctx->io.boxRestarted)
        return;
    // A backup's data on the serial line may hold any bytes, a banner too;
    // a restart then shows as the download's time-out.
    if (m_ctx->transport == KX_TRANSPORT_SERIAL && m_ctx->io.meter.step() == MeteredStep::Download)
        return;
    m_received += QByteArray(reinterpret_cast<const char *>(bytes), count);
    const bool banner = !modelFromBanner(m_received).isEmpty();
    if (m_received.size() > kReceivedKeep)
        m_received = m_received.right(kReceivedKeep);
    if (banner)
        boxRestarted();
}

// The box is back at its boot code: the link to its loader is gone. The
// session's waits end at once and nothing more is sent; the connection
// stays, not attached, and waits for the banner as after Connect, so the box
// switched off and on is loaded and attached again. A running job reports
// the restart with its step and what it leaves in the flash; otherwise it is
// said here, with an error box when it cut the boot dialogue or the attach
// (its Ping included) short.
void BoxConnection::boxRestarted()
{
    const bool beforeAttach = m_ctx->io.attachOutcome == AttachOutcome::Pending;
    m_ctx->io.boxRestarted = true;
    m_ctx->link_state = KX_LINK_DETACHED;
    m_bootStep = AWAIT_BANNER;
    m_received.clear();
    m_discoverWatch.reset();
    interrupt(Interruption::BoxRestarted);
    if (m_ctx->io.jobRunning && !beforeAttach)   // the attach's own Ping reports nothing of it
        return;
    const QString text = boxRestartedText();
    m_panel->setProgressPos(0);
    m_panel->SetStatusText(text);
    m_panel->AddLogLine(text);
    m_panel->EnableButtons(true);
    if (beforeAttach)
        m_panel->messageBox(Panel::MsgKind::Error, text + QLatin1String("\n\n") + restartedFlashUntouchedText());
}

void BoxConnection::interrupt(Interruption what)
{
    if (m_interruption != Interruption::None)
        return;
    m_interruption = what;
    emit interrupted(what);
}

// The device went away. During the loader upload its own failure path ends
// the program (the next write fails). Otherwise the connection is closed, as
// Disconnect would; a running job's waits end with it and the job reports the
// loss with the step it was in; outside a job the operator is told here.
void BoxConnection::portLost()
{
    if (!m_connected || m_uploading || m_interruption == Interruption::ProgramEnds)
        return;
    disconnectBox();
    interrupt(Interruption::PortLost);
    if (m_ctx->io.jobRunning)
        return;
    const QString text = portLostText();
    kxtest_log(m_panel, 0, logLineText(text), true);
    m_panel->messageBox(Panel::MsgKind::Error, text);
}

void BoxConnection::deliverWaitingBytes()
{
    m_redeliveryQueued = false;
    if (m_com.isOpen() && m_com.bytesAvailable() > 0)
        ComPortRxChar(int(m_com.bytesAvailable()));
}

// The boot output in the protocol log: printable bytes as they are, NUL as
// "~", a carriage return as "\n" with a line end, other bytes not at all; "#"
// marks the end of one event's bytes.
void BoxConnection::echoToLog(const QByteArray &bytes)
{
    if (DebugLevel < 3)
        return;
    QString piece;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b == 0x0D) {
            kxtest_log(m_panel, 3, piece + QLatin1String("\\n"), true);
            piece.clear();
        } else if (b == 0) {
            piece += QLatin1Char('~');
        } else if (b >= 0x20) {
            piece += QChar(QLatin1Char(c));
        }
    }
    kxtest_log(m_panel, 3, piece + QLatin1Char('#'), false);
}

void BoxConnection::awaitBanner()
{
    const QString model = modelFromBanner(m_received);
    if (model.isEmpty())
        return;
    m_received.clear();
    m_bootStep = KEYWORD_SENT;
    m_ctx->io.boxRestarted = false;   // a new boot dialogue: its loader is the one to talk to
    m_ctx->io.modelName = model;
    const QString boxtype = LangText(49, QStringLiteral("Boxtype:"));
    m_panel->AddLogLine(boxtype + QLatin1Char(' ') + model);
    m_panel->modelRecognised(model);
    m_panel->setPanelText(0, m_panel->panelText(0) + QLatin1Char(' ') + model);
    m_panel->repaint();
    kxtest_log(m_panel, 1, QString(), true);
    if (m_com.writeText(QByteArray(kKeyword)) < 0)
        return;   // the port failed: its lost() notice follows
    GetLoader(m_loader.get(), model);
    m_ctx->io.probeBeforePing = m_loader->probeBeforePing;
}

void BoxConnection::sendUploadHeader()
{
    if (m_received.contains(kKeywordAck))
        m_received.clear();
    m_panel->setProgressPos(0);
    m_panel->SetStatusText(LangText(8, QStringLiteral("initiating flash-loader upload...")));
    const int total = m_loader->length + 4;
    m_panel->setProgressMax(total);
    m_bootStep = HEADER_SENT;
    kxtest_log(m_panel, 1, QString(), true);
    m_com.writeText(uploadHeader(total));   // a failed port reports itself through lost()
}

// Writes all `count` bytes, the rest again after a short write (the box fell
// behind reading). False when the port failed or no byte has left for
// kStalledPortMs.
bool BoxConnection::writeAll(const uint8_t *data, int count)
{
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int sent = 0;
    while (sent < count) {
        const int n = m_com.write(data + sent, count - sent);
        if (n < 0)
            return false;
        if (n < count - sent)
            kxtest_log(m_panel, 1, QStringLiteral("ERROR IN Write"), true);
        if (n > 0) {
            sent += n;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= kStalledPortMs) {
            return false;
        }
    }
    return true;
}

// One loader block on the wire, then the pause: the write returns once the
// driver has the bytes, so wait for the drain and for the block's time on the
// line (a pseudo-terminal drains at once) before the boot code's pause begins.
bool BoxConnection::sendBlock(const uint8_t *data, int count)
{
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    if (!writeAll(data, count) || !m_com.drain())
        return false;
    const qint64 wireUs = qint64(count) * kBitsPerByte * 1000000 / SerialPort::baudRate();
    const qint64 leftUs = wireUs - sinceWrite.nsecsElapsed() / 1000;
    return waitAlive(qMax<qint64>(leftUs, 0) + qint64(kBlockPauseMs) * 1000);
}

// Waits `us` microseconds with the event loop running, so the window keeps
// painting and a Disconnect is taken at once; the line stays silent all the
// while. The receive handler leaves the boot dialogue alone meanwhile
// (m_uploading). False when the connection ended during the wait.
bool BoxConnection::waitAlive(qint64 us)
{
    const uint32_t connection = m_ctx->io.connection;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!m_connected || m_ctx->io.connection != connection || !m_com.isOpen())
            return false;
        const qint64 left = us - clock.nsecsElapsed() / 1000;
        if (left <= 0)
            return true;
        if (left < kEventLoopResolutionUs)
            QThread::usleep(quint64(left));
        else
            m_panel->waitForEvent(int(left / 1000));
    }
}

// The port failed or the operator disconnected during the upload: the program ends.
void BoxConnection::abortUpload()
{
    m_uploading = false;
    interrupt(Interruption::ProgramEnds);
    m_panel->messageBox(Panel::MsgKind::Error, LangText(62, QStringLiteral("Aborted by User, Exiting")));
    m_panel->terminateApplication();
}

void BoxConnection::uploadLoader()
{
    if (!m_received.contains(kUploadPrompt))
        return;
    // From here on, bytes that arrive while the window stays alive can start
    // neither the dialogue nor the upload again; a port lost meanwhile shows
    // as the next block's failed write.
    m_uploading = true;
    m_received.clear();
    if (!waitAlive(qint64(m_loader->promptSettleMs) * 1000)) {
        abortUpload();
        return;
    }
    m_panel->SetStatusText(LangText(9, QStringLiteral("uploading flash-loader...")));
    const int total = m_loader->length + 4;
    for (int offset = 0; offset < total;) {
        const int block = qMin(kUploadBlock, total - offset);
        if (!sendBlock(m_loader->upload + offset, block)) {
            abortUpload();
            return;
        }
        if (m_ctx->io.boxRestarted) {   // said where it was seen; the rest would go to the boot code
            m_uploading = false;
            return;
        }
        m_panel->stepProgress(block);
        offset += block;
        m_panel->doEvents();
    }
    m_uploading = false;
    if (m_com.isLost()) {
        abortUpload();
        return;
    }
    m_panel->setProgressPos(m_panel->progressMax());
    m_bootStep = PROTOCOL;
    m_panel->SetStatusText(LangText(10, QStringLiteral("upload completed, waiting for acknowledge...")));
    kxtest_init(m_ctx.get());
    QThread::msleep(kLoaderStartMs);
}
