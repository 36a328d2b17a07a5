// The serial write with its time-out and the drain, on a pair of COM ports
// joined to each other (windows-check maps them to a linked pseudo-terminal
// pair). The ports' names come from the command line: PC side, box side.

#include "platform/serial_native.h"
#include "check.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kTimeoutMs = 300;           // the write's deadline in these tests
constexpr int kReadWaitMs = 2000;         // bytes already drained arrive at once; slack for a slow host
constexpr std::int64_t kLineBlock = 1024; // one loader block
constexpr std::int64_t kFlood = 4 << 20;  // far more than the pair of terminals and the relay between them hold

HANDLE openPort(const std::string &name, bool overlapped)
{
    const std::string path = "\\\\.\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t{};   // reads wait at most kReadWaitMs in all
    t.ReadTotalTimeoutConstant = kReadWaitMs;
    SetCommTimeouts(h, &t);
    return h;
}

std::vector<char> readUpTo(HANDLE h, std::int64_t count)
{
    std::vector<char> got(std::size_t(count), 0);
    std::int64_t have = 0;
    while (have < count) {
        DWORD n = 0;
        if (!ReadFile(h, got.data() + have, DWORD(count - have), &n, nullptr) || n == 0)
            break;
        have += n;
    }
    got.resize(std::size_t(have));
    return got;
}

std::vector<char> block(std::int64_t count)
{
    std::vector<char> bytes(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Writes one block, drains it, and finds every byte on the other side.
void blockArrives(HANDLE pc, HANDLE box, const char *what)
{
    const std::vector<char> bytes = block(kLineBlock);
    std::string error;
    check::equal(serial_native::writeWithTimeout(serial_native::Handle(pc), bytes.data(), kLineBlock, kTimeoutMs, &error),
                 kLineBlock, what);
    check::that(serial_native::drain(serial_native::Handle(pc), &error), "drain", error);
    check::that(readUpTo(box, kLineBlock) == bytes, "the block arrives whole after the drain");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        check::skip("serial write and drain", "no COM port pair given (usage: test_serial_native PC-PORT BOX-PORT)");
        return check::result("serial native");
    }
    HANDLE box = openPort(argv[2], false);
    check::that(box != INVALID_HANDLE_VALUE, "open the box side", argv[2]);
    for (bool overlapped : {false, true}) {
        HANDLE pc = openPort(argv[1], overlapped);
        check::that(pc != INVALID_HANDLE_VALUE, "open the PC side", argv[1]);
        if (pc == INVALID_HANDLE_VALUE || box == INVALID_HANDLE_VALUE)
            break;
        check::note(overlapped ? "port opened for overlapped I/O" : "port opened for blocking I/O");
        blockArrives(pc, box, "a block is written whole");

        // Nobody reads the box side: the write must end by its deadline and
        // report exactly what left, which then arrives and nothing more.
        const std::vector<char> flood = block(kFlood);
        std::string error;
        const std::int64_t sent =
            serial_native::writeWithTimeout(serial_native::Handle(pc), flood.data(), kFlood, kTimeoutMs, &error);
        check::that(sent >= 0 && sent < kFlood, "a write nobody takes ends with part sent",
                    std::to_string(sent) + " " + error);
        check::note("the flood's write ended after " + std::to_string(sent) + " bytes");
        if (sent > 0) {
            const std::vector<char> got = readUpTo(box, sent + 1);
            check::equal(std::int64_t(got.size()), sent, "the bytes counted as sent arrive, and no more");
            check::that(std::equal(got.begin(), got.end(), flood.begin()), "they arrive unchanged");
        }
        blockArrives(pc, box, "the port still writes after a write that timed out");
        CloseHandle(pc);
    }
    CloseHandle(box);

    std::string error;
    check::equal(serial_native::writeWithTimeout(serial_native::Handle(INVALID_HANDLE_VALUE), "x", 1, kTimeoutMs, &error),
                 -1, "a write on no port fails");
    check::that(!error.empty(), "and says why");
    error.clear();
    check::that(!serial_native::drain(serial_native::Handle(INVALID_HANDLE_VALUE), &error) && !error.empty(),
                "a drain on no port fails and says why");
    return check::result("serial native");
}
