// morvaup-cli in German: with --lang GER the command line's own lines take
// their German wording (the prefixes status:, progress:, error: and
// morvaup-cli: stay, for scripts), against the simulated box.
#include "cli/cli_run.h"
#include "common/sim_process.h"
#include "texts/lang_text.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 kImageSize = 0x30000;

// The German wording of text `id`, from the program's own table.
QString german(int id)
{
    const QString before = CurrentLanguage;
    CurrentLanguage = QStringLiteral("GER");
    const QString text = LangText(id, QString());
    CurrentLanguage = before;
    return text;
}

// A printed line without what stays the same in every language: the
// prefixes scripts read, a log line's time of day, and the command as written.
QString wording(QString line)
{
    static const QRegularExpression fixed(
        QStringLiteral("^(?:\\d\\d:\\d\\d:\\d\\d |status: |progress: |error: |warning: |morvaup-cli: (?:warning: )?)+"
                       "(?:verify [^ ]+: |verify: )?"));
    return line.remove(fixed);
}

QStringList linesOf(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

} // namespace

class TestCliLanguage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(path("new.bin"), testImage(kImageSize)));
        QVERIFY(writeFile(path("other.bin"), testImage(kImageSize, 0x100)));   // differs by its jffs2 magic
    }

    // Failures the command line says itself, each in German on stderr with
    // its exit status; the English run says none of them.
    void failureInGerman_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        const QString missing = path("missing.bin");
        QTest::newRow("image does not exist") << QStringList{"--port", "/dev/null", "flash", missing} << 6
                                              << german(243).arg(missing);
        QTest::newRow("erase not confirmed") << QStringList{"--port", "/dev/null", "erase"} << 2
                                             << german(254).arg("erase");
        QTest::newRow("no box within the wait") << QStringList{"--port", "PTY", "--wait-box", "1", "ping"} << 4
                                                << german(207).arg(1).arg("PTY");
    }
    void failureInGerman()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        SimProcess sim;   // a box that is not switched on within the wait
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--power-on-delay", "60000"}));
        args.replaceInStrings(QStringLiteral("PTY"), sim.ptyPath);
        says.replace(QStringLiteral("PTY"), sim.ptyPath);
        QVERIFY(!says.isEmpty());
        const CliRun ger = runCli(QStringList{"--lang", "GER", "--debug-level", "0"} + args, 30000);
        QVERIFY2(ger.code == code, qPrintable(QString::number(ger.code) + "\n" + ger.out + ger.err));
        QVERIFY2(ger.err.contains(QStringLiteral("morvaup-cli: ") + says), qPrintable(ger.err));
        const CliRun eng = runCli(QStringList{"--lang", "ENG", "--debug-level", "0"} + args, 30000);
        QCOMPARE(eng.code, code);
        QVERIFY2(!eng.err.contains(says), qPrintable(eng.err));
    }

    // A flash and a verify that fails, in both languages: every line of the
    // German run has a German wording where the English run has its English
    // one. Lines without words (progress: 25%) and the one text the same in
    // every language are alike.
    void everyLineInGerman()
    {
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX210"}));
        const QStringList args{"--port", sim.ptyPath, "--debug-level", "0", "--wait-box", "20", "--yes",
                               "flash", path("new.bin"), "verify", path("other.bin")};
        const CliRun ger = runCli(QStringList{"--lang", "GER"} + args);
        QVERIFY2(ger.code == 8, qPrintable(QString::number(ger.code) + "\n" + ger.out + ger.err));
        const CliRun eng = runCli(QStringList{"--lang", "ENG"} + args);
        QVERIFY2(eng.code == 8, qPrintable(QString::number(eng.code) + "\n" + eng.out + eng.err));
        static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}"));
        const QStringList sameInEveryLanguage{QStringLiteral("\"flash erase\"...")};
        QStringList english;
        for (const QString &stream : {QStringLiteral("out"), QStringLiteral("err")}) {
            const QStringList g = linesOf(stream == QLatin1String("out") ? ger.out : ger.err);
            const QStringList e = linesOf(stream == QLatin1String("out") ? eng.out : eng.err);
            QVERIFY2(g.size() == e.size(), qPrintable(g.join('\n') + "\n---\n" + e.join('\n')));
            QVERIFY(!g.isEmpty());
            for (qsizetype i = 0; i < g.size(); ++i) {
                const QString line = wording(g[i]);
                if (line == wording(e[i]) && words.match(line).hasMatch() && !sameInEveryLanguage.contains(line))
                    english << stream + QLatin1String(": ") + g[i];
            }
        }
        QVERIFY2(english.isEmpty(), qPrintable(english.join('\n')));
        QVERIFY2(ger.err.contains(german(239)), qPrintable(ger.err));   // the verify's own line
    }
};

QTEST_GUILESS_MAIN(TestCliLanguage)
#include "test_cli_language.moc"
