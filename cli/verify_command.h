#pragma once
// What only the command line prints after `verify IMAGE`: the two CRC-32
// values, and a closing line that names the image (on stderr when the flash
// differs or the box gave no CRC).

#include <QString>

struct JobOutcome;
class TerminalPanel;

void printVerifyOutcome(TerminalPanel &panel, const JobOutcome &outcome, const QString &imagePath, int32_t flashBase);
