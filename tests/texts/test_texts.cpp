// The text lookup: English from the caller, German from the compiled-in table,
// English again for any other language code and for a missing German text;
// and every numbered text the programs' sources use has its German line.
#include "texts/german_table.h"
#include "texts/lang_text.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

namespace {

// One call of LangText in the programs' sources.
struct TextUse {
    int id;
    QString english;   // the wording as written (adjacent literals joined); empty when not a literal
    QString where;     // file:line
};

// The folders whose code the window and the command line are made of.
const QStringList kProgramFolders{"cli", "front", "jobs", "boot", "link", "ui", "texts"};

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The C++ string literals of `pieces` ("a" "b"), joined and unescaped.
QString joinedLiterals(const QString &pieces)
{
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QString text;
    for (auto it = literal.globalMatch(pieces); it.hasNext();)
        text += it.next().captured(1);
    text.replace(QLatin1String("\\\""), QLatin1String("\""));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\r"), QLatin1String("\r"));
    text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return text;
}

// Every source file of the program folders with its text.
QList<std::pair<QString, QString>> programSources()
{
    QList<std::pair<QString, QString>> files;
    for (const QString &folder : kProgramFolders)
        for (QDirIterator it(QStringLiteral(MORVAUP_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            files.append({folder + path.mid(path.lastIndexOf(QLatin1Char('/'))), fileText(path)});
        }
    return files;
}

QList<TextUse> textUses()
{
    static const QRegularExpression call(
        QStringLiteral("LangText\\(\\s*(\\d+)\\s*,\\s*(?:(?:QStringLiteral|QLatin1String)\\(\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)\\))?"));
    QList<TextUse> uses;
    for (const auto &[name, text] : programSources())
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int line = int(text.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
            uses.append({m.captured(1).toInt(), joinedLiterals(m.captured(2)), QStringLiteral("%1:%2").arg(name).arg(line)});
        }
    return uses;
}

// The placeholders of a wording: Qt's numbered ones as a sorted set (German
// may put them in another order), printf's in their order (it may not).
QString placeholders(const QString &text)
{
    static const QRegularExpression numbered(QStringLiteral("%(\\d)"));
    static const QRegularExpression printf(QStringLiteral("%[-+ 0#]*\\d*(?:\\.\\d+)?(?:ll|l|h)?[sdiuxXc]"));
    QStringList qt, c;
    for (auto it = numbered.globalMatch(text); it.hasNext();)
        qt << it.next().captured(0);
    for (auto it = printf.globalMatch(text); it.hasNext();)
        c << it.next().captured(0);
    qt.removeDuplicates();
    qt.sort();
    return qt.join(QLatin1Char(' ')) + QLatin1String(" | ") + c.join(QLatin1Char(' '));
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { CurrentLanguage = QStringLiteral("ENG"); }

    void lookup_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ENG") << "ENG" << 35 << "Serial" << "Serial";
        QTest::newRow("GER") << "GER" << 35 << "Serial" << "Serieller Port";
        QTest::newRow("GER umlaut") << "GER" << 44 << "Flash Erase" << "Flash löschen";
        QTest::newRow("GER unused number") << "GER" << 5 << "x" << "VOID";
        QTest::newRow("GER new text 74") << "GER" << 74 << "Invalid Box-IP, please enter a valid one."
                                         << "Ungültige Box-IP. Bitte geben Sie eine gültige ein.";
        QTest::newRow("GER missing number") << "GER" << 999 << "fallback" << "fallback";
        QTest::newRow("GER number 0") << "GER" << 0 << "fallback" << "fallback";
        QTest::newRow("unknown code") << "FRA" << 35 << "Serial" << "Serial";
        QTest::newRow("lower-case ger") << "ger" << 35 << "Serial" << "Serial";
        QTest::newRow("empty code") << "" << 1 << "Connect" << "Connect";
    }
    void lookup()
    {
        QFETCH(QString, language);
        QFETCH(int, id);
        QFETCH(QString, english);
        CurrentLanguage = language;
        QTEST(LangText(id, english), "expected");
    }

    void everyNumberHasGerman()
    {
        CurrentLanguage = QStringLiteral("GER");
        for (int id = 1; id <= 83; ++id)
            QVERIFY2(LangText(id, QStringLiteral("<english>")) != QLatin1String("<english>"), qPrintable(QString::number(id)));
    }

    // The table a CRLF checkout gives reads as the LF one: no caption ends in a
    // carriage return, and the escaped line breaks inside a wording stay.
    void germanTableReadsAnyLineEnd_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LF") << QByteArray("# c\n35\tSerieller Port\n") << 35 << "Serieller Port";
        QTest::newRow("CRLF") << QByteArray("# c\r\n35\tSerieller Port\r\n") << 35 << "Serieller Port";
        QTest::newRow("CRLF, no line end at the end") << QByteArray("1\tVerbinden\r\n35\tSerieller Port") << 35
                                                      << "Serieller Port";
        QTest::newRow("CRLF, escaped breaks") << QByteArray("4\tA \\r\\nB\\n\r\n") << 4 << "A \r\nB\n";
    }
    void germanTableReadsAnyLineEnd()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, id);
        QTEST(parseGermanTable(data).value(id), "expected");
    }

    void germanTableFromCrlfCheckout()
    {
        LangText(1, QString());   // registers the compiled-in table
        QFile file(QStringLiteral(":/texts/german.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray lf = file.readAll();
        QVERIFY2(!lf.contains('\r'), "german.txt is kept with LF line ends");
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        const QHash<int, QString> fromLf = parseGermanTable(lf);
        const QHash<int, QString> fromCrlf = parseGermanTable(crlf);
        QVERIFY(fromLf.size() >= 74);
        QCOMPARE(fromCrlf, fromLf);
        for (auto it = fromCrlf.cbegin(); it != fromCrlf.cend(); ++it)
            QVERIFY2(!it.value().endsWith(QLatin1Char('\r')), qPrintable(QString::number(it.key())));
    }

    void printfPlaceholders_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ENG") << "ENG" << "approx. 03 minutes and 07 seconds left";
        QTest::newRow("GER") << "GER" << "Restzeit ca. 03 minuten und 07 sekunden";
    }
    void printfPlaceholders()
    {
        QFETCH(QString, language);
        CurrentLanguage = language;
        const QString format = LangText(57, QStringLiteral("approx. %2.2u minutes and %2.2u seconds left"));
        QTEST(QString::asprintf(format.toUtf8().constData(), 3u, 7u), "expected");
    }

    // Every LangText call of the window's and the command line's code: its
    // number has a German line, with the placeholders of the English wording,
    // and a number stands for one wording wherever it is used.
    void everyTextInUseHasGerman()
    {
        LangText(1, QString());   // registers the compiled-in table
        QFile file(QStringLiteral(":/texts/german.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QHash<int, QString> german = parseGermanTable(file.readAll());
        const QList<TextUse> uses = textUses();
        QVERIFY2(uses.size() > 200, qPrintable(QString::number(uses.size())));   // the scan found the sources
        QHash<int, TextUse> first;
        QStringList faults;
        for (const TextUse &use : uses) {
            if (!german.contains(use.id))
                faults << QStringLiteral("%1: text %2 has no German line").arg(use.where).arg(use.id);
            else if (!use.english.isEmpty() && placeholders(use.english) != placeholders(german.value(use.id)))
                faults << QStringLiteral("%1: text %2: the German placeholders (%3) are not the English ones (%4)")
                              .arg(use.where).arg(use.id).arg(placeholders(german.value(use.id)), placeholders(use.english));
            const TextUse earlier = first.value(use.id, use);
            if (!use.english.isEmpty() && !earlier.english.isEmpty() && earlier.english != use.english)
                faults << QStringLiteral("%1: text %2 is \"%3\" here and \"%4\" at %5")
                              .arg(use.where).arg(use.id).arg(use.english, earlier.english, earlier.where);
            if (!first.contains(use.id) || first.value(use.id).english.isEmpty())
                first.insert(use.id, use);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // What the command line prints itself goes through numbered texts: no
    // wording of three words or more is left outside LangText in cli/ and
    // front/. The option parser (cli_options.cpp) is left out: its errors and
    // --help come before the run's language is known, and stay English.
    void commandLinePrintsNumberedTextsOnly()
    {
        static const QRegularExpression numbered(
            QStringLiteral("LangText\\(\\s*\\d+\\s*,\\s*(?:QStringLiteral|QLatin1String)\\(\\s*(?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+\\)"));
        static const QRegularExpression literal(QStringLiteral("(?:QStringLiteral|QLatin1String)\\(\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)\\)"));
        static const QRegularExpression prose(QStringLiteral("[A-Za-z']+ [a-z']+ [a-z']+"));
        // The events' own words for an exit status, read by machines as the
        // record's values; and the service record's fixed header lines, which
        // scripts and technicians search for in any language.
        const QStringList machineWords{QStringLiteral("ended with exit status %1"),
                                       QStringLiteral("image: %1, cannot be read (%2)")};
        QStringList unnumbered;
        for (auto [name, text] : programSources()) {
            if (!name.startsWith(QLatin1String("cli/")) && !name.startsWith(QLatin1String("front/")))
                continue;
            if (name == QLatin1String("cli/cli_options.cpp"))
                continue;
            text.replace(numbered, QStringLiteral("LangText()"));
            for (auto it = literal.globalMatch(text); it.hasNext();) {
                const QString words = joinedLiterals(it.next().captured(1));
                if (prose.match(words).hasMatch() && !machineWords.contains(words))
                    unnumbered << name + QLatin1String(": ") + words;
            }
        }
        QVERIFY2(unnumbered.isEmpty(), qPrintable(unnumbered.join(QLatin1Char('\n'))));
    }

    // Number 4: two line breaks and the box's address in both languages; the
    // German one keeps its blank before the second break and its umlaut.
    void warningAboutAForeignDevice()
    {
        const QString english = QStringLiteral("There is something alive with the ip %s\r\nin your network which is "
                                               "not a Morvabox.\r\nMorvaUP may not work properly.");
        CurrentLanguage = QStringLiteral("GER");
        const QString german = QString::asprintf(LangText(4, english).toUtf8().constData(), "10.0.0.2");
        QCOMPARE(german, QStringLiteral("Ein Gerät mit der IP 10.0.0.2 existiert bereits im Netzwerk.\n"
                                        "Dies ist keine Morvabox. \nMorvaUP wird evtl. nicht funktionieren."));
        CurrentLanguage = QStringLiteral("ENG");
        const QString text = QString::asprintf(LangText(4, english).toUtf8().constData(), "10.0.0.2");
        QCOMPARE(text.count(QStringLiteral("\r\n")), 2);
        QVERIFY(text.contains(QStringLiteral("ip 10.0.0.2\r\n")));
    }
};

QTEST_MAIN(TestTexts)
#include "test_texts.moc"
