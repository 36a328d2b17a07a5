#pragma once
// The operating system's side of a serial write: a write that reports exactly
// the bytes that left within a deadline, and the wait until the driver has
// sent them. No Qt here; one implementation file per operating system.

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

} // namespace serial_native
