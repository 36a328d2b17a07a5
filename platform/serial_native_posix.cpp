// The POSIX side of a serial write: the descriptor is non-blocking (as Qt
// opens it), so the write loops with poll() until the bytes are taken or the
// deadline passes; tcdrain() waits until the UART has sent them.

#include "platform/serial_native.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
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

} // namespace serial_native
