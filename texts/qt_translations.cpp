#include "texts/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <array>
#include <memory>

namespace {

// Qt's catalogs the programs use: the base (buttons, dialogs, sockets,
// command-line parsing) and the serial port's error texts.
constexpr std::array kCatalogs{"qtbase", "qtserialport"};

// One translator per catalog, installed while its language is in use.
std::array<std::unique_ptr<QTranslator>, kCatalogs.size()> g_installed;

} // namespace

bool useQtTranslations(const QString &language)
{
    for (std::unique_ptr<QTranslator> &translator : g_installed)
        if (translator) {
            QCoreApplication::removeTranslator(translator.get());
            translator.reset();
        }
    if (language != QLatin1String("GER"))
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (size_t i = 0; i < kCatalogs.size(); ++i) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QLatin1String(kCatalogs[i]) + QLatin1String("_de"), folder))
            continue;   // not installed: Qt's wordings of this catalog stay English
        QCoreApplication::installTranslator(translator.get());
        g_installed[i] = std::move(translator);
    }
    return g_installed[0] != nullptr;   // the base catalog holds the buttons and dialogs
}
