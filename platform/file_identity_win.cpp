// File identity on Windows: the volume serial number and the file index of
// an open handle, the pair NTFS keeps per file whatever name opened it.
#include "platform/file_identity_native.h"

#include <windows.h>

namespace file_identity_native {

namespace {
std::wstring wide(const std::string &utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? size_t(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    if (!out.empty())
        out.pop_back();   // the terminating NUL counted by the first call
    return out;
}
} // namespace

std::optional<Identity> of(const std::string &utf8Path)
{
    // No access rights asked: the identity can be read of a file that another
    // program holds open, and of a folder (backup semantics).
    const HANDLE h = CreateFileW(wide(utf8Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return Identity{info.dwVolumeSerialNumber,
                    (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
}

} // namespace file_identity_native
