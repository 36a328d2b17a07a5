// The UDP receive path: a datagram of any content from any loopback sender
// (127.x.y.z, the box or not) reaches the PC's socket, is filtered, put in the
// ring and dispatched. Input: the sender's and the box's last three octets,
// then the datagram; the sender sends from the box's port 19288 when its last
// octet is even, from a port of its own when odd. Loopback only: nothing
// leaves the machine.
#include "fuzz_support.h"
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr uint16_t kPcPort = 19299;   // apart from the tests' 19288

// A socket bound to 127.a.b.c that sends one datagram to the PC side.
bool sendFrom(const uint8_t sender[3], const uint8_t *data, size_t size)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(sender[2] % 2 == 0 ? uint16_t(KX_PORT) : uint16_t(0));
    from.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(sender[0]) << 16 | uint32_t(sender[1]) << 8 | sender[2]);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPcPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
                      && ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == ssize_t(size);
    ::close(fd);
    return sent;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static NullPanel panel;
    static UdpSocket *udp = [] {
        auto *s = new UdpSocket;
        s->setLocalHost(QStringLiteral("127.0.0.1"));
        s->setLocalPort(QString::number(kPcPort));
        if (!s->setBound(true))
            __builtin_trap();   // the harness itself cannot run
        return s;
    }();
    if (size < 6 || size > 6 + 4096)
        return 0;
    const uint8_t *sender = data;
    auto ctx = freshSession(&panel);
    ctx->io.udp = udp;
    ctx->use_net = 1;
    ctx->transport = 1;
    ctx->box_ip[0] = 127;
    std::copy(data + 3, data + 6, ctx->box_ip + 1);
    ctx->dl_base = 0x10000;
    ctx->dl_size = 4096;
    ctx->dl_buffer.assign(4096, 0);
    if (!sendFrom(sender, data + 6, size - 6))
        return 0;
    // Read what arrived as the request engine does, then dispatch it.
    udpfdDataAvailable(ctx.get());
    uint8_t datagram[KX_RXBUF_SIZE];
    while (kxtest_take_datagram(ctx.get(), datagram))
        kxtest_rx_frame(ctx.get(), datagram, KX_FRAME_MAX, 1);
    return 0;
}
