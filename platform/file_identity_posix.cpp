// File identity on POSIX: the device and inode that stat() reports.
#include "platform/file_identity_native.h"

#include <sys/stat.h>

namespace file_identity_native {

std::optional<Identity> of(const std::string &utf8Path)
{
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

} // namespace file_identity_native
