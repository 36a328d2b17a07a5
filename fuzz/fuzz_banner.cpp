// The boot-banner detector: any bytes from the box's boot code, over a real
// pseudo-terminal, until a model is recognised. The connection is made anew
// once a banner was found, so the loader upload never starts.
#include "boot/connection.h"
#include "fuzz_support.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kDeliverMs = 200;   // a pseudo-terminal hands bytes on in microseconds

struct Line {
    int master = -1;
    int slave = -1;   // held open so the master never sees a hang-up
    QString path;
    Line()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            __builtin_trap();
        path = QString::fromLatin1(::ptsname(master));
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    void drain() const
    {
        char sink[4096];
        while (::read(master, sink, sizeof sink) > 0) {
        }
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static Line line;
    static NullPanel panel;
    static BoxConnection *box = [] {
        panel.port = line.path;
        return new BoxConnection(&panel);
    }();
    if (size == 0 || size > 4000)   // one read of the pseudo-terminal
        return 0;
    if (!box->connected() && box->connectBox() != BoxConnection::ConnectResult::Connected)
        __builtin_trap();
    if (::write(line.master, data, size) != ssize_t(size))
        return 0;
    ::tcdrain(line.master);
    QElapsedTimer waited;
    waited.start();
    while (box->comPort().isOpen() && waited.elapsed() < kDeliverMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        int queued = 0;
        if (::ioctl(line.slave, FIONREAD, &queued) == 0 && queued == 0 && box->comPort().bytesAvailable() == 0)
            break;
    }
    line.drain();   // the keyword, if a banner was seen
    if (box->bootStep() != 0)
        box->disconnectBox();
    return 0;
}
