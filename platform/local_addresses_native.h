#pragma once
// The PC's own IPv4 addresses through the operating system, without Qt. One
// implementation per system: local_addresses_posix.cpp, local_addresses_win.cpp.

#include <string>
#include <vector>

namespace local_addresses_native {

// Fills `list` with the PC's IPv4 addresses as dotted quads. Returns false only
// when the system's network layer cannot be asked at all.
bool list(std::vector<std::string> *list);

} // namespace local_addresses_native
