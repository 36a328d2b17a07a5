#pragma once
// The command line's own texts said from more than one place, so that each
// keeps one wording in both languages. They take Qt's numbered placeholders
// (%1, %2), which the German wording may put in another order.

#include "texts/shared_texts.h"

// The --events file cannot be opened for writing: where the events could go instead.
inline QString eventsFileUnwritableText(const QString &path, const QString &why)
{
    return LangText(211, QStringLiteral("--events %1 cannot be written: %2 (or give - for standard output)")).arg(path, why);
}

// The --events file stopped taking lines during the run.
inline QString eventsFileFailedText(const QString &path, const QString &why)
{
    return LangText(212, QStringLiteral("the events file %1 cannot be written (%2)")).arg(path, why);
}

// The --log file cannot be opened, or stopped taking lines.
inline QString logFileFailedText(const QString &path, const QString &why)
{
    return LangText(215, QStringLiteral("the log file %1 cannot be written: %2")).arg(path, why);
}

// A bench line's box address that is not one.
inline QString badBoxAddressText(const QString &address)
{
    return LangText(279, QStringLiteral("box address \"%1\" is neither a dotted quad such as 192.168.1.20 nor - (the serial "
                                        "line only); write four numbers from 0 to 255 without leading zeros, or -"))
        .arg(address);
}
