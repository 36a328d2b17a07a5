// The settings reader: any bytes as the stored settings file, read as the
// window does at start-up, the two addresses through the Connect check, and
// the image dialog's folder.
#include "platform/ip_address.h"
#include "platform/settings_store.h"
#include "texts/lang_text.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static QTemporaryDir dir;
    static const QString file = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        return QSettings(QStringLiteral("MorvaMultimedia"), QStringLiteral("MorvaUp")).fileName();
    }();
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    out.write(reinterpret_cast<const char *>(data), qint64(size));
    out.close();
    const StoredSettings s = readStoredSettings();
    uint8_t octets[4];
    parseDottedQuad(s.pcIp, octets);
    parseDottedQuad(s.boxIp, octets);
    CurrentLanguage = s.language;
    LangText(35, QStringLiteral("Serial"));
    (void)QFileInfo(s.imageFolder).isDir();   // as the image dialog looks at it
    return 0;
}
