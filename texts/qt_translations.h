#pragma once
// Qt's own wordings (the standard buttons Yes/No/OK/Cancel, the file dialogs,
// Qt's error texts) in the operator's language.

#include <QString>

// Installs Qt's translation catalogs for `language` ("GER": German) from Qt's
// translations folder in place of those installed before; "ENG" or any other
// code removes them. Returns whether Qt's catalogs for the language are in
// use: false for English, and for German when the catalogs are not installed
// (Debian package qt6-translations-l10n), when Qt's own wordings stay English.
// Needs the application object.
bool useQtTranslations(const QString &language);
