#pragma once
// Numbered operator texts said from more than one place, so that each keeps
// one wording.

#include "texts/lang_text.h"

// A write to the flash that was cut off: what the operator must do before
// the box is switched off.
inline QString flashPartlyWrittenText()
{
    return LangText(109, QStringLiteral("The flash is partly written and must be flashed again before the box is "
                                        "switched off."));
}

// The serial port went away (or the link refused a frame): the connection is
// closed and the operator connects again.
inline QString portLostText()
{
    return LangText(75, QStringLiteral("Connection to the COM-Port lost, please check the cable and connect again."));
}

// A file name the program would write is a device, FIFO or socket.
inline QString notRegularFileText()
{
    return LangText(213, QStringLiteral("it is not a regular file (a device, FIFO or socket) and is never written to; "
                                        "give the name of a file"));
}

// A file name the program would write is a folder.
inline QString isDirectoryText()
{
    return LangText(216, QStringLiteral("it is a directory; give a file name"));
}

// A write that took fewer bytes than it was given, without an error of its own.
inline QString shortWriteText()
{
    return LangText(214, QStringLiteral("a write came up short"));
}

// The box printed its boot banner again while its flash-loader ran: the
// status line and the log, in front of what it leaves in the flash.
inline QString boxRestartedText()
{
    return LangText(129, QStringLiteral("The box restarted: its boot banner came again and its flash-loader no longer runs."));
}

// A restart before anything was written to the flash: what it leaves and what to do.
inline QString restartedFlashUntouchedText()
{
    return LangText(130, QStringLiteral("Its flash was not touched. Switch the box off and on and run the job again."));
}
