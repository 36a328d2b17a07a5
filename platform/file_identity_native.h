#pragma once
// Which file on disk a name stands for, without Qt: two names (a symbolic
// link, a hard link, a relative path, a device name) are the same file when
// their identities are equal. One implementation per system:
// file_identity_posix.cpp (device and inode), file_identity_win.cpp (volume
// serial number and file index).

#include <cstdint>
#include <optional>
#include <string>

namespace file_identity_native {

struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const Identity &) const = default;
};

// The identity of the file `utf8Path` names, links followed; nothing when no
// such file exists (or it cannot be looked at).
std::optional<Identity> of(const std::string &utf8Path);

} // namespace file_identity_native
