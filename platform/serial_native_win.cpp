// The serial write and drain on Windows. The port may have been opened for
// overlapped I/O (Qt does so): every write carries its own OVERLAPPED with an
// event, which serves a handle opened either way.

#include "platform/serial_native.h"

#include <windows.h>

namespace {

// Beyond the port's own write time-out, how long we wait before cancelling a
// write that a driver does not end by itself (some ignore COMMTIMEOUTS).
constexpr DWORD kDriverGraceMs = 1000;

std::string systemMessage(const char *what, DWORD code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string message = std::string(what) + " (error " + std::to_string(code) + ")";
    if (n > 0) {
        std::string reason(text, n);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
            reason.pop_back();
        message += ": " + reason;
    }
    return message;
}

// Sets the port's write time-out for one write and puts the old settings back after it.
class WriteTimeout {
public:
    WriteTimeout(HANDLE h, int timeoutMs) : m_handle(h)
    {
        m_set = GetCommTimeouts(h, &m_old) != FALSE;
        if (!m_set)
            return;   // not a serial device: the wait below still ends the write
        COMMTIMEOUTS t = m_old;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = DWORD(timeoutMs);
        m_set = SetCommTimeouts(h, &t) != FALSE;
    }
    ~WriteTimeout()
    {
        if (m_set)
            SetCommTimeouts(m_handle, &m_old);
    }
    WriteTimeout(const WriteTimeout &) = delete;
    WriteTimeout &operator=(const WriteTimeout &) = delete;

private:
    HANDLE m_handle;
    COMMTIMEOUTS m_old{};
    bool m_set = false;
};

} // namespace

namespace serial_native {

std::int64_t writeWithTimeout(Handle handle, const char *data, std::int64_t count, int timeoutMs, std::string *error)
{
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    if (count <= 0)
        return 0;
    const WriteTimeout timeout(h, timeoutMs);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) {
        *error = systemMessage("serial write failed", GetLastError());
        return -1;
    }
    DWORD written = 0;
    std::int64_t result = -1;
    if (WriteFile(h, data, DWORD(count), nullptr, &ov) || GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, DWORD(timeoutMs) + kDriverGraceMs) != WAIT_OBJECT_0)
            CancelIoEx(h, &ov);   // what left before the cancel is still counted below
        if (GetOverlappedResult(h, &ov, &written, TRUE) || GetLastError() == ERROR_OPERATION_ABORTED)
            result = written;
        else
            *error = systemMessage("serial write failed", GetLastError());
    } else {
        *error = systemMessage("serial write failed", GetLastError());
    }
    CloseHandle(ov.hEvent);
    return result;
}

bool drain(Handle handle, std::string *error)
{
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle)))
        return true;
    *error = systemMessage("serial drain failed", GetLastError());
    return false;
}

std::string devicePath(const std::string &name)
{
    return name;
}

// Windows opens a COM port for one handle only (no sharing): a second open of
// the port, under any of its names, fails with "access denied", which the port
// reports as in use. Nothing more to claim.
Claim claimDevice(const std::string &, Handle *claim, std::string *)
{
    *claim = kNoClaim;
    return Claim::Taken;
}

void releaseDevice(Handle) {}

} // namespace serial_native
