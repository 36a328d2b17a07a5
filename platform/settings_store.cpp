/*
 * Reads and writes the operator's six per-user settings under one fixed organisation and
 * application name. Each call builds its own QSettings, so nothing is held between calls.
 */
#include "platform/settings_store.h"

#include <QSettings>

namespace {
const char kOrganisation[] = "MorvaMultimedia";
const char kApplication[] = "MorvaUp";

// A value stored with another type than text reads as empty, as a missing one.
QString readText(const QSettings &s, const char *name)
{
    const QVariant v = s.value(QLatin1String(name));
    return v.canConvert<QString>() ? v.toString() : QString();
}
}

StoredSettings readStoredSettings()
{
    // Const because it only reads; a missing key, or one stored as a type that is not text, comes
    // back empty through readText.
    const QSettings s{QLatin1String(kOrganisation), QLatin1String(kApplication)};
    return {readText(s, "ComPort"), readText(s, "UseNetwork"), readText(s, "PCIP"),
            readText(s, "BoxIP"), readText(s, "Language"), readText(s, "ImageFolder")};
}

void writeStoredSettings(const StoredSettings &values)
{
    QSettings s{QLatin1String(kOrganisation), QLatin1String(kApplication)};
    s.setValue(QStringLiteral("ComPort"), values.comPort);
    s.setValue(QStringLiteral("UseNetwork"), values.useNetwork);
    s.setValue(QStringLiteral("PCIP"), values.pcIp);
    s.setValue(QStringLiteral("BoxIP"), values.boxIp);
    s.setValue(QStringLiteral("Language"), values.language);
    // The values reach storage at the latest when s is destroyed as the function returns.
    s.setValue(QStringLiteral("ImageFolder"), values.imageFolder);
}
