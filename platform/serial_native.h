#pragma once
// The operating system's side of a serial write: a write that reports exactly
// the bytes that left within a deadline, and the wait until the driver has
// sent them, and the claim that keeps a second program off the device. No Qt
// here; one implementation file per operating system.

#include <cstdint>
#include <string>

namespace serial_native {

// The port's native handle: a file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;

// Writes up to `count` bytes within `timeoutMs`. Returns the number of bytes
// that left (0..count), or -1 when the system refused the write; then `error`
// holds the system's reason.
std::int64_t writeWithTimeout(Handle handle, const char *data, std::int64_t count, int timeoutMs,
                              std::string *error);

// Blocks until every byte written so far has left the driver (tcdrain,
// FlushFileBuffers). Returns false with the system's reason in `error`.
bool drain(Handle handle, std::string *error);

// The device a port name stands for, with every symbolic link resolved, so
// that all names of one device (a by-id link, the node itself) open and lock
// the same thing. POSIX: a name without "/" is the device of that name in /dev;
// when /dev has none, a file of that name in the working directory. Windows:
// the name as given.
std::string devicePath(const std::string &name);

// How claiming a device for this program's sole use ended.
enum class Claim {
    Taken,       // ours until releaseDevice(); nobody else can claim it meanwhile
    Held,        // another program (or another port of this one) holds it
    NotOpened,   // the device cannot be opened at all: opening the port reports why
    Failed,      // opened, but the claim itself failed; `error` says why
};
// No claim to release.
constexpr Handle kNoClaim = -1;

// Claims the device at `path` (from devicePath) before the port is opened;
// `claim` receives what releaseDevice() gives back (kNoClaim unless Taken).
// A claim that is held touches nothing of the device: no setting, no line, no byte.
Claim claimDevice(const std::string &path, Handle *claim, std::string *error);
void releaseDevice(Handle claim);

} // namespace serial_native
