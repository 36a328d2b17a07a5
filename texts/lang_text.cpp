// The text lookup: English from the caller, German from the table in
// german.txt (compiled in as a resource), kept under 1000 + the text number.
#include "texts/lang_text.h"

#include "texts/german_table.h"

#include <QFile>
#include <QHash>

QString CurrentLanguage = QStringLiteral("ENG");

namespace {

constexpr int kGermanBase = 1000;   // resource id of a German text = number + this

QHash<int, QString> loadGermanTable()
{
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/texts/german.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QHash<int, QString> byNumber = parseGermanTable(file.readAll());
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
        table.insert(kGermanBase + it.key(), it.value());
    return table;
}

} // namespace

// Registers the resource of the static core library; outside any namespace,
// as the macro requires.
static void initGermanResource() { Q_INIT_RESOURCE(german_texts); }

// The program's string resources by id; only the German ones exist.
static const QHash<int, QString> &stringResources()
{
    static const QHash<int, QString> table = [] {
        initGermanResource();
        return loadGermanTable();
    }();
    return table;
}

QString LangText(int id, const QString &english)
{
    if (CurrentLanguage == QLatin1String("ENG"))
        return english;
    const int resourceId = CurrentLanguage == QLatin1String("GER") ? kGermanBase + id : id;
    const QString text = stringResources().value(resourceId);
    return text.isEmpty() ? english : text;
}
