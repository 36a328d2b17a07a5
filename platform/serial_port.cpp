#include "platform/serial_port.h"

#include "platform/serial_native.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
constexpr qint32 kBaud = 115200;   // the flash-loader's line speed
// A vanished device need not raise any event: look at the line this often,
// so that its loss is noticed within a second.
constexpr int kLineCheckMs = 500;

// The group that owns the device file: joining it gives the right to use it.
QString groupOf(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    if (const group *g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
#else
    Q_UNUSED(path);
    return QString();
#endif
}

// Whether `path` names something that is not a terminal at all (a regular
// file, a folder, /dev/null): choosing another port is the cure, not retrying.
bool notASerialDevice(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st{};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    if (!S_ISCHR(st.st_mode))
        return true;
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return !terminal;
#else
    Q_UNUSED(path);
    return false;
#endif
}
}

SerialPort::SerialPort(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this)), m_lineCheck(new QTimer(this)), m_claim(serial_native::kNoClaim)
{
    m_lineCheck->setInterval(kLineCheckMs);
    connect(m_lineCheck, &QTimer::timeout, this, &SerialPort::checkLine);
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

SerialPort::~SerialPort()
{
    serial_native::releaseDevice(m_claim);
}

void SerialPort::setPortName(const QString &name)
{
    // Compared with the name as given: Qt shortens "/dev/ttyS0" to "ttyS0".
    if (name == m_name)
        return;
    m_name = name;
    const bool reopen = m_port->isOpen();
    if (reopen)
        close();
    if (reopen)
        open();
}

QString SerialPort::portName() const { return m_name; }

bool SerialPort::isOpen() const { return m_port->isOpen(); }

bool SerialPort::open()
{
    if (m_port->isOpen())
        return true;
    m_failure = OpenFailure::None;
    m_errorText.clear();
    m_deviceGroup.clear();
    m_lost = false;
    // A machine without serial ports offers none to choose.
    if (m_name.isEmpty()) {
        m_failure = OpenFailure::NotFound;
        m_errorText = QStringLiteral("no serial port chosen: connect a serial adapter, or give the port's device path");
        return false;
    }
    m_port->setBaudRate(kBaud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);

    // Opened by the device the name resolves to, so that Qt's lock file too
    // is the same for every name of one device; claimed first, so that a
    // device another run holds is left untouched.
    const std::string device = serial_native::devicePath(QFile::encodeName(m_name).toStdString());
    const QString path = QFile::decodeName(device.c_str());
    m_port->setPortName(path);
    std::string claimError;
    switch (serial_native::claimDevice(device, &m_claim, &claimError)) {
    case serial_native::Claim::Held:
        m_failure = OpenFailure::InUse;
        m_errorText = QStringLiteral("serial port %1 is in use by another program").arg(m_name);
        return false;
    case serial_native::Claim::Failed:
        m_failure = OpenFailure::Other;
        m_errorText = QStringLiteral("%1: cannot claim the device %2 for this program alone: %3")
                          .arg(m_name, path, QString::fromLocal8Bit(claimError.c_str()));
        return false;
    case serial_native::Claim::Taken:
    case serial_native::Claim::NotOpened:
        break;
    }

    m_opening = true;
    const bool ok = m_port->open(QIODevice::ReadWrite);
    if (!ok) {
        serial_native::releaseDevice(std::exchange(m_claim, serial_native::kNoClaim));
        const auto err = m_port->error();
        switch (err) {
        case QSerialPort::DeviceNotFoundError:
            m_failure = OpenFailure::NotFound;
            m_errorText = QStringLiteral("serial port %1 does not exist").arg(m_name);
            break;
        case QSerialPort::PermissionError:
#ifndef Q_OS_WIN
            // Qt's lock file reports a port opened elsewhere as a permission
            // error: when we may open the device ourselves, it is in use.
            if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0) {
                m_failure = OpenFailure::PermissionDenied;
                m_errorText = QStringLiteral("no permission to open serial port %1").arg(m_name);
                m_deviceGroup = groupOf(path);
                break;
            }
#endif
            m_failure = OpenFailure::InUse;
            m_errorText = QStringLiteral("serial port %1 is in use by another program").arg(m_name);
            break;
        default:
            m_failure = notASerialDevice(path) ? OpenFailure::NotSerial : OpenFailure::Other;
            m_errorText = QStringLiteral("%1: %2").arg(m_name, m_port->errorString());   // the system's own words
            break;
        }
        m_port->clearError();
        m_opening = false;
        return false;
    }
    // DTR is the handshake line and stays on; RTS stays off. A pseudo-terminal
    // has neither: that is a note, the port works without them.
    if (!m_port->setDataTerminalReady(true) || !m_port->setRequestToSend(false)) {
        emit note(QStringLiteral("COM: %1 does not support DTR/RTS (%2)")
                      .arg(m_name, m_port->errorString()));
        m_port->clearError();
    }
    m_opening = false;
    m_lineCheck->start();
    return true;
}

void SerialPort::close()
{
    m_lineCheck->stop();
    if (m_port->isOpen()) {
        m_port->clear(QSerialPort::AllDirections);
        m_port->close();
        m_port->clearError();
    }
    serial_native::releaseDevice(std::exchange(m_claim, serial_native::kNoClaim));
}

int SerialPort::baudRate() { return kBaud; }

int SerialPort::write(const void *data, int count)
{
    m_writeError.clear();
    if (!m_port->isOpen()) {
        m_writeError = QStringLiteral("serial port %1 is not open").arg(m_name);
        return -1;
    }
    if (count <= 0)
        return 0;
    const int timeoutMs = writeTimeoutMs(count);
    // Through the native handle with our own deadline, past Qt's queue: what
    // the system took has left, nothing else stays queued.
    std::string reason;
    const std::int64_t n = serial_native::writeWithTimeout(serial_native::Handle(m_port->handle()),
                                                           static_cast<const char *>(data), count, timeoutMs, &reason);
    if (n < 0) {
        m_writeError = QStringLiteral("serial write on %1 failed: %2").arg(m_name, QString::fromLocal8Bit(reason.c_str()));
        markLost();
        return -1;
    }
    return int(n);
}

bool SerialPort::drain()
{
    if (!m_port->isOpen())
        return false;
    std::string reason;
    if (serial_native::drain(serial_native::Handle(m_port->handle()), &reason))
        return true;
    m_writeError = QStringLiteral("serial port %1 failed: %2").arg(m_name, QString::fromLocal8Bit(reason.c_str()));
    return false;
}

QByteArray SerialPort::read(qint64 max) { return m_port->read(max); }

QByteArray SerialPort::peek(qint64 max) { return m_port->peek(max); }

int SerialPort::read(void *buffer, int max)
{
    const qint64 n = m_port->read(static_cast<char *>(buffer), max);
    return n < 0 ? 0 : int(n);
}

qint64 SerialPort::bytesAvailable() const
{
    return m_port->isOpen() ? m_port->bytesAvailable() : 0;
}

void SerialPort::onReadyRead()
{
    const qint64 n = m_port->bytesAvailable();
    if (n > 0)
        emit rxChar(int(n));
}

unsigned SerialPort::lineErrorBits(int qtError)
{
    // Qt 6 reports no framing, parity, break or overrun errors; what it does
    // report maps onto the I/O and mode bits of the line-error set.
    switch (QSerialPort::SerialPortError(qtError)) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
        return IoError;
    case QSerialPort::UnsupportedOperationError:
        return ModeNotSupported;
    default:
        return 0;
    }
}

void SerialPort::onError(int error)
{
    if (m_opening || error == QSerialPort::NoError)
        return;
    if (error == QSerialPort::UnsupportedOperationError) {
        emit note(QStringLiteral("COM: %1").arg(m_port->errorString()));
        m_port->clearError();
        return;
    }
    // A device that is gone fails every read at once: the port is closed
    // instead of reporting the same error without end.
    if (error == QSerialPort::ResourceError)
        markLost();
    else if (error == QSerialPort::ReadError || error == QSerialPort::WriteError)
        checkLine();
    if (m_lost) {
        m_port->clearError();
        return;
    }
    const unsigned bits = lineErrorBits(error);
    m_port->clearError();
    if (bits)
        emit lineError(bits);
}

// The other side of a pseudo-terminal closed, or the adapter was unplugged:
// the descriptor reports a hang-up or an error without any read or write.
void SerialPort::checkLine()
{
#ifndef Q_OS_WIN
    if (!m_port->isOpen())
        return;
    pollfd pfd{int(m_port->handle()), 0, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
        markLost();
#endif
}

void SerialPort::markLost()
{
    if (m_lost)
        return;
    m_lost = true;
    // Closed once control has left Qt's own read or write path.
    QTimer::singleShot(0, this, [this] {
        close();
        emit lost();
    });
}
