#pragma once
// Flushing an open file's data to the disk itself, past every cache.

#include <QString>

// `fd` is the descriptor of an open file (QFileDevice::handle()). False with
// the system's reason when the data could not be written out.
bool syncToDisk(int fd, QString *reason);
