#pragma once
// The command line's redrawn progress line, fitted to the terminal's width:
// a pure function of what the line is to say, so the fitting is tested
// without a terminal.

#include <QString>

struct ProgressParts {
    int percent = 0;            // 0..100
    QString rate;               // the step's rate in the operator's words ("uploading (11 kb/s)"), or empty
    QString rateShort;          // the same, short ("11 KiB/s"), or empty
    QString timeLeft;           // "approx. 04 minutes and 37 seconds left", or empty
    QString timeLeftShort;      // "4:37 left", or empty
};

// The line for a terminal `columns` wide: never more than columns - 1
// characters, so the cursor never wraps and "\r" redraws it in place. The
// least important parts give way first: the bar shrinks to its least width,
// the rate and then the time left take their short forms, the rate goes,
// the bar goes, the time left goes; the percentage stays (cut only when not
// even it fits).
QString fitProgressLine(const ProgressParts &parts, int columns);

// "4:37 left", "1:02:05 left": the short form of a time left.
QString shortTimeLeft(qint64 seconds);
