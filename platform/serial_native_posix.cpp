// The POSIX side of a serial write: the descriptor is non-blocking (as Qt
// opens it), so the write loops with poll() until the bytes are taken or the
// deadline passes; tcdrain() waits until the UART has sent them. The claim is
// a flock() on a descriptor of its own: it binds root too, unlike the lock
// file and TIOCEXCL of the serial library, and it is keyed by the device's
// inode, not by the name it was opened under.

#include "platform/serial_native.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace serial_native {

std::int64_t writeWithTimeout(Handle handle, const char *data, std::int64_t count, int timeoutMs,
                              std::string *error)
{
    const int fd = int(handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::int64_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd, data + sent, size_t(count - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (error)
                *error = std::strerror(errno);
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, int(left.count())) > 0 && (pfd.revents & (POLLERR | POLLNVAL))) {
            if (error)
                *error = "the device reports an error";
            return -1;
        }
    }
    return sent;
}

bool drain(Handle handle, std::string *error)
{
    while (::tcdrain(int(handle)) != 0) {
        if (errno == EINTR)
            continue;
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string devicePath(const std::string &name)
{
    if (name.empty())
        return name;
    std::string path = name;
    if (name.front() != '/') {
        path = "/dev/" + name;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 && ::stat(name.c_str(), &st) == 0)
            path = name;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;   // missing or unresolvable: opening it says why
}

Claim claimDevice(const std::string &path, Handle *claim, std::string *error)
{
    *claim = kNoClaim;
    // The same rights the port's own open needs; O_NONBLOCK so that a modem
    // line without carrier does not hold the open, O_NOCTTY so that the
    // device never becomes this program's terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Claim::NotOpened;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return Claim::Held;
        if (error)
            *error = std::strerror(reason);
        return Claim::Failed;
    }
    *claim = fd;
    return Claim::Taken;
}

void releaseDevice(Handle claim)
{
    if (claim != kNoClaim)
        ::close(int(claim));   // closing the descriptor ends the lock
}

} // namespace serial_native
